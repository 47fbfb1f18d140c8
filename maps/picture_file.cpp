// Pictures as files: PNG through libpng, JPEG and WEBP through GDAL's
// drivers from a MEM copy of the pixels.
#include "maps/picture_file.h"

#include "maps/gdal_scope.h"
#include "maps/png_encoder.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tessella::maps {

namespace {

// The cast to unsigned char matters, because tolower is undefined for negative values other than
// EOF. A path without an extension gives an empty string.
std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Which bands the pixels need.
int BandsNeeded(const PixelArea& area, bool keepOpacity) {
    // Both start true and can only turn false, so the scan stops after the row in which the second
    // one fails.
    bool grey = true, opaque = true;
    for (int32_t y = 0; y < area.height && (grey || opaque); ++y) {
        const uint8_t* p = area.pixels + static_cast<std::size_t>(y) * area.stride;
        for (int32_t x = 0; x < area.width; ++x, p += 4) {
            grey = grey && p[0] == p[1] && p[1] == p[2];
            opaque = opaque && p[3] == 255;
        }
    }
    // When opacity cannot be kept, it must not add a band. A grey picture with one transparent
    // pixel takes 2 bands if opacity is kept, otherwise 1.
    opaque = opaque || !keepOpacity;
    return grey ? (opaque ? 1 : 2) : (opaque ? 3 : 4);
}

// Without an opacity band, what is not opaque is shown over white.
void OverWhite(const PixelArea& area) {
    // The blend changes the caller's pixels in place, so they stay opaque after the file is
    // written.
    for (int32_t y = 0; y < area.height; ++y) {
        uint8_t* p = area.pixels + static_cast<std::size_t>(y) * area.stride;
        for (int32_t x = 0; x < area.width; ++x, p += 4) {
            const int a = p[3];
            if (a == 255) continue;
            // Adding 127 before the division rounds to the nearest value: a byte of 100 at opacity
            // 128 gives (12800 + 32385 + 127) / 255 = 177.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>((p[c] * a + 255 * (255 - a) + 127) / 255);
            p[3] = 255;
        }
    }
}

// The pixels copied into a MEM band: a band pointing into the interleaved
// pixels would let GDAL read whole strides past the bitmap's last byte.
bool CopyBand(GDALDatasetH dataset, int band, const PixelArea& area, int offset) {
    // The offset picks the byte within each pixel. The steps of 4 bytes per pixel and one stride
    // per row pass over the other channels and any row padding.
    return GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Write, 0, 0, area.width, area.height,
                        area.pixels + offset, area.width, area.height, GDT_Byte, 4,
                        area.stride) == CE_None;
}

}  // namespace

std::optional<PictureFormat> FormatForPath(const std::string& path) {
    const std::string extension = LowerExtension(path);
    if (extension == ".png") return PictureFormat::Png;
    if (extension == ".jpg" || extension == ".jpeg") return PictureFormat::Jpeg;
    if (extension == ".webp") return PictureFormat::Webp;
    if (extension == ".tif" || extension == ".tiff") return PictureFormat::GeoTiff;
    return std::nullopt;
}

std::string FormatNames() {
    return ".png, .jpg, .jpeg, .webp or .tif (an RGBA GeoTIFF)";
}

// Returns false with the message set and the staged file removed when encoding fails. On success
// the staged file stays for the caller to put in place.
bool StagedPicture::Write(const PixelArea& area, PictureFormat format, const std::string& target,
                          const std::string& staged, std::string& error, bool smooth) {
    // This comes before the bands are counted, because blending can change the count: a fully
    // transparent red pixel becomes white, which counts as grey.
    if (format == PictureFormat::Jpeg) OverWhite(area);
    int bands = BandsNeeded(area, format != PictureFormat::Jpeg);
    // 1 becomes 3 and 2 becomes 4, so an opacity band is kept. The three colour bands then hold
    // equal bytes.
    if (format == PictureFormat::Webp && bands < 3) bands += 2;  // WEBP takes colour bands only

    if (format == PictureFormat::GeoTiff) bands = 4;  // RGBA, as colour-relief tools give
    // Both writers take their paths from the members, so these must be set before either is
    // called.
    Stage(target, staged);
    bands_ = bands;
    const bool written = format == PictureFormat::Png ? WritePng(area, bands, smooth, error)
                                                      : WriteWithGdal(area, format, bands, error);
    if (!written) {
        std::remove(staged_.c_str());
        staged_.clear();
    }
    return written;
}

void StagedPicture::Stage(const std::string& target, const std::string& staged) {
    staged_ = staged;
    target_ = target;
}

// The text is written as it stands, in binary mode, so line ends are not translated.
bool StagedPicture::WriteText(const std::string& text, const std::string& target,
                              const std::string& staged, std::string& error) {
    Stage(target, staged);
    std::FILE* file = std::fopen(staged_.c_str(), "wb");
    // Each step tests the file before the earlier result, so an opened file is flushed and closed
    // even after a short write, and one failure keeps the result false.
    bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = file && std::fflush(file) == 0 && ok;
    ok = file && std::fclose(file) == 0 && ok;
    if (!ok) {
        // The message is built before the file is removed, since removing it could change errno.
        error = "cannot write '" + target + "': " + std::strerror(errno);
        std::remove(staged_.c_str());
        staged_.clear();
    }
    return ok;
}

bool StagedPicture::WritePng(const PixelArea& area, int bands, bool smooth, std::string& error) {
    std::FILE* file = std::fopen(staged_.c_str(), "wb");
    if (!file) {
        error = "cannot write '" + target_ + "': " + std::strerror(errno);
        return false;
    }
    std::string reason;
    bool ok = EncodePng(area, bands, smooth ? PngContent::Smooth : PngContent::Flat, file, reason);
    // Buffered bytes may reach the disk only here or at the close, so a full disk can show up
    // after the encoder has succeeded.
    if (ok && std::fflush(file) != 0) {
        ok = false;
        reason = std::strerror(errno);
    }
    // The file is closed whatever happened before, but a close error is reported only if nothing
    // failed earlier, so the first reason is kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok) error = "cannot write '" + target_ + "': " + reason;
    return ok;
}

// The pixels are first laid out as bands of an in-memory dataset, which the format's driver then
// copies to the staged path. The in-memory dataset is released on every return.
bool StagedPicture::WriteWithGdal(const PixelArea& area, PictureFormat format, int bands,
                                  std::string& error) {
    const char* driverName = format == PictureFormat::Jpeg   ? "JPEG"
                             : format == PictureFormat::Webp ? "WEBP"
                                                             : "GTiff";
    GDALAllRegister();
    GDALDriverH memory = GDALGetDriverByName("MEM");
    GDALDriverH driver = GDALGetDriverByName(driverName);
    if (!memory || !driver) {
        error =
            std::string("this GDAL has no ") + driverName + " driver to write '" + target_ + "'";
        return false;
    }
    std::unique_ptr<void, DatasetCloser> source(
        GDALCreate(memory, "", area.width, area.height, bands, GDT_Byte, nullptr));
    if (!source) {
        error = "cannot lay out the picture for '" + target_ + "'";
        return false;
    }
    // Bytes are blue, green, red, opacity: red is at offset 2.
    const std::vector<int> offsets = bands == 1   ? std::vector<int>{0}
                                     : bands == 2 ? std::vector<int>{0, 3}
                                     : bands == 3 ? std::vector<int>{2, 1, 0}
                                                  : std::vector<int>{2, 1, 0, 3};
    // GDAL counts bands from 1 and the offsets from 0. Grey pictures read the blue byte, which
    // equals green and red there.
    for (int band = 1; band <= bands; ++band)
        if (!CopyBand(source.get(), band, area, offsets[band - 1])) {
            error = "cannot lay out the picture for '" + target_ + "'";
            return false;
        }
    // With 2 or 4 bands the last one holds opacity, and it has to be marked so that the driver
    // does not take it for plain data.
    if (bands == 2 || bands == 4)
        GDALSetRasterColorInterpretation(GDALGetRasterBand(source.get(), bands), GCI_AlphaBand);
    if (transform_) {
        std::array<double, 6> transform = *transform_;
        GDALSetGeoTransform(source.get(), transform.data());
        if (!wkt_.empty()) GDALSetProjection(source.get(), wkt_.c_str());
    }
    // Older errors are cleared so that the check after closing sees only those raised by this
    // copy. The quiet handler keeps them off the console but still records them.
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Otherwise GDAL could leave an .aux.xml file beside the staged picture, which nothing here
    // would remove.
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
    const char* quality[] = {"QUALITY=90", nullptr};
    const char* tiff[] = {"COMPRESS=DEFLATE", "PHOTOMETRIC=RGB", "ALPHA=UNASSOCIATED", nullptr};
    char** creation = const_cast<char**>(format == PictureFormat::GeoTiff ? tiff : quality);
    GDALDatasetH written =
        GDALCreateCopy(driver, staged_.c_str(), source.get(), FALSE, creation, nullptr, nullptr);
    const bool ok = written != nullptr;
    if (written) GDALClose(written);  // a failed flush shows as a recorded error
    // The text is copied at once, because GDAL's message buffer is overwritten by later errors.
    const std::string reason = CPLGetLastErrorMsg();
    // A warning alone does not fail the picture; an error of failure level does, even when a
    // dataset was returned.
    const bool failed = !ok || CPLGetLastErrorType() >= CE_Failure;
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
    CPLPopErrorHandler();
    if (failed) {
        error = "cannot write '" + target_ + "'" + (reason.empty() ? "" : ": " + reason);
        return false;
    }
    return true;
}

}  // namespace tessella::maps
