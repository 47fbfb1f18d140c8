// A painted map as files: the picture at its path and the legend beside it.
// This is the one place where the picture library writes: each file is staged
// beside its target and the whole set is put in place only once every file
// of it is complete.
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>

#include "maps/map_painter.h"
#include "maps/picture_file.h"
#include "platform/output_set.h"

namespace tessella::maps {

namespace {

bool SamePath(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Numbers in the "C" convention, the shortest text that reads back exactly.
std::string Exact(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The six lines of a world file: pixel size and rotation terms, then the
// centre of the top left pixel.
std::string WorldFileText(const std::array<double, 6>& g) {
    const double centreX = g[0] + 0.5 * g[1] + 0.5 * g[2];
    const double centreY = g[3] + 0.5 * g[4] + 0.5 * g[5];
    std::string text;
    for (double term : {g[1], g[4], g[2], g[5], centreX, centreY})
        text += Exact(term) + "\n";
    return text;
}

// GDAL's side file: the system, and the geotransform for drivers that read
// no world file.
std::string AuxText(const std::string& wkt, const std::array<double, 6>& g) {
    std::string transform;
    for (double term : g)
        transform += (transform.empty() ? "" : ", ") + Exact(term);
    return "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">" + XmlEscaped(wkt) +
           "</SRS>\n  <GeoTransform>" + transform + "</GeoTransform>\n</PAMDataset>\n";
}

}  // namespace

std::vector<std::string> SideFilePaths(const MapRequest& request) {
    std::vector<std::string> paths;
    const std::optional<PictureFormat> format = FormatForPath(request.output);
    if (request.legend) paths.push_back(LegendPath(request.output));
    if (request.worldFile && format && *format != PictureFormat::GeoTiff) {
        const std::string ending = *format == PictureFormat::Png    ? ".pgw"
                                   : *format == PictureFormat::Jpeg ? ".jgw"
                                                                    : ".wpw";
        paths.push_back(std::filesystem::path(request.output).replace_extension(ending).string());
        paths.push_back(request.output + ".aux.xml");
    }
    return paths;
}

bool CheckMapOutput(const MapRequest& request, std::string& error) {
    if (!FormatForPath(request.output)) {
        error = "-o " + Quoted(request.output) + ": unknown picture format; use " + FormatNames();
        return false;
    }
    std::vector<std::string> outputs = SideFilePaths(request);
    outputs.insert(outputs.begin(), request.output);
    for (const std::string& written : outputs) {
        bool input = SamePath(written, request.path) || SamePath(written, request.sourceName) ||
                     SamePath(written, request.maskPath) || SamePath(written, request.coloursFile);
        for (const OverlayRequest& overlay : request.overlays)
            input = input || SamePath(written, overlay.path);
        if (input) {
            error = "-o " + Quoted(written) + ": would overwrite an input file";
            return false;
        }
    }
    return true;
}

bool WriteMapFiles(const MapRequest& request, PaintedMap& painted, MapReport& report,
                   std::string& error) {
    if (!CheckMapOutput(request, error)) return false;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    const PictureFormat format = *FormatForPath(request.output);
    if ((format == PictureFormat::GeoTiff || request.worldFile) && !painted.georeferenced)
        report.warnings.push_back(
            "the raster has no geotransform: the picture is not "
            "georeferenced");
    // Every file of the set is staged in one private folder beside the
    // picture and the set is put in place as a whole, the picture last
    // (platform/output_set): a kill leaves the earlier set or the new one.
    OutputSet set;
    if (!set.Begin(request.output, error)) return false;
    const std::string name = std::filesystem::path(set.StagedPath()).filename().string();
    std::vector<std::string> written = {request.output};
    StagedPicture picture;
    if (format == PictureFormat::GeoTiff && painted.georeferenced)
        picture.SetGeoreference(painted.transform, painted.wkt);
    if (!picture.Write(painted.area, format, request.output, set.StagedPath(), error,
                       painted.smooth))
        return false;
    report.bands = picture.bands();
    // Nothing can go beside a pipe or a device.
    for (const std::string& side :
         set.Direct() ? std::vector<std::string>{} : SideFilePaths(request)) {
        const std::string staged = set.StagedPath(std::filesystem::path(side).filename().string());
        const bool isAux = side.size() > 8 && side.compare(side.size() - 8, 8, ".aux.xml") == 0;
        StagedPicture file;
        bool done = true;
        if (side == LegendPath(request.output)) {
            if (!painted.legend) continue;
            done = file.Write(painted.legend->Area(), PictureFormat::Png, side, staged, error);
        } else if (!painted.georeferenced) {
            continue;
        } else {
            done = file.WriteText(
                isAux ? AuxText(painted.wkt, painted.transform) : WorldFileText(painted.transform),
                side, staged, error);
        }
        if (!done) return false;
        written.push_back(side);
    }
    // The report is complete before the set goes in place: once it is,
    // nothing may fail.
    report.written = std::move(written);
    report.encodeSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (request.beforeCommit && !request.beforeCommit()) {
        report.written.clear();
        error = "the picture was not put in place: its caller stopped it";
        return false;
    }
    // The earlier picture's world file and side files go when the new one
    // has none.
    if (!set.Commit(name, OwnCompanionNames(set.Folder(), name), {}, error)) {
        report.written.clear();
        return false;
    }
    return true;
}

bool PaintMapFiles(const MapRequest& request, MapReport& report, std::string& error) {
    PaintedMap painted;
    return PaintMap(request, report, painted, error) &&
           WriteMapFiles(request, painted, report, error);
}

}  // namespace tessella::maps
