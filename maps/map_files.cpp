// A painted map as files: the picture at its path and the legend beside it.
// This is the one place where the picture library writes: each file is staged
// beside its target and the whole set is put in place only once every file
// of it is complete.
#include <chrono>
#include <filesystem>

#include "maps/map_painter.h"
#include "maps/picture_file.h"

namespace tessella::maps {

namespace {

bool SamePath(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

bool CheckMapOutput(const MapRequest& request, std::string& error) {
    if (!FormatForPath(request.output)) {
        error = "-o " + Quoted(request.output) + ": unknown picture format; use " + FormatNames();
        return false;
    }
    const std::string legendPath = request.legend ? LegendPath(request.output) : std::string();
    for (const std::string& written : {request.output, legendPath}) {
        if (written.empty()) continue;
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
    const std::string legendPath = LegendPath(request.output);
    StagedPicture map, legend;
    if (!map.Write(painted.area, format, request.output, error, painted.smooth)) return false;
    report.bands = map.bands();
    if (painted.legend &&
        !legend.Write(painted.legend->Area(), PictureFormat::Png, legendPath, error))
        return false;
    if (!map.Commit(error)) return false;
    report.written.push_back(request.output);
    if (painted.legend) {
        if (!legend.Commit(error)) {
            std::error_code ignored;
            std::filesystem::remove(request.output, ignored);
            report.written.clear();
            return false;
        }
        report.written.push_back(legendPath);
    }
    report.encodeSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

bool PaintMapFiles(const MapRequest& request, MapReport& report, std::string& error) {
    PaintedMap painted;
    return PaintMap(request, report, painted, error) &&
           WriteMapFiles(request, painted, report, error);
}

}  // namespace tessella::maps
