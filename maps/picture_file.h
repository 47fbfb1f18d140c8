// Writing finished pictures (PNG through libpng, JPEG and WEBP through
// GDAL's drivers): the format follows the output's extension, the
// bands follow the pixels (one grey band when every pixel is an opaque grey,
// an opacity band only when some pixel is not opaque), and a file appears at
// its path only when it is complete.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "maps/text_renderer.h"

namespace tessella::maps {

enum class PictureFormat { Png, Jpeg, Webp, GeoTiff };

// By the extension, ignoring case: .png, .jpg or .jpeg, .webp, .tif or .tiff.
std::optional<PictureFormat> FormatForPath(const std::string& path);
std::string FormatNames();

// A picture written for its target at a staged path (in the private folder
// of the target's output set, which puts it in place with the rest of the
// set, or removes it).
class StagedPicture {
  public:
    // Encodes the pixels (bytes blue, green, red, opacity) into the file at
    // `staged`; `target` names it in messages. A format without opacity
    // (JPEG) shows non-opaque pixels over white.
    // `smooth`: a ramp picture rather than flat class areas (PNG encoding).
    bool Write(const PixelArea& pixels, PictureFormat format, const std::string& target,
               const std::string& staged, std::string& error, bool smooth = false);
    // A GeoTIFF picture carries the picture's geotransform and system.
    void SetGeoreference(const std::array<double, 6>& transform, const std::string& wkt) {
        transform_ = transform;
        wkt_ = wkt;
    }
    // A side file (world file, .aux.xml) staged the same way.
    bool WriteText(const std::string& text, const std::string& target, const std::string& staged,
                   std::string& error);
    const std::string& target() const { return target_; }
    // Bands written: 1 grey, 2 grey and opacity, 3 colour, 4 colour and opacity.
    int bands() const { return bands_; }

  private:
    bool WritePng(const PixelArea& area, int bands, bool smooth, std::string& error);
    bool WriteWithGdal(const PixelArea& area, PictureFormat format, int bands, std::string& error);
    void Stage(const std::string& target, const std::string& staged);
    std::string target_;
    std::string staged_;
    std::optional<std::array<double, 6>> transform_;
    std::string wkt_;
    int bands_ = 0;
};

}  // namespace tessella::maps
