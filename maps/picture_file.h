// Writing finished pictures (PNG through libpng, JPEG and WEBP through
// GDAL's drivers): the format follows the output's extension, the
// bands follow the pixels (one grey band when every pixel is an opaque grey,
// an opacity band only when some pixel is not opaque), and a file appears at
// its path only when it is complete.
#pragma once

#include <optional>
#include <string>

#include "maps/text_renderer.h"

namespace tessella::maps {

enum class PictureFormat { Png, Jpeg, Webp };

// By the extension, ignoring case: .png, .jpg or .jpeg, .webp.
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
    const std::string& target() const { return target_; }
    // Bands written: 1 grey, 2 grey and opacity, 3 colour, 4 colour and opacity.
    int bands() const { return bands_; }

  private:
    bool WritePng(const PixelArea& area, int bands, bool smooth, std::string& error);
    bool WriteWithGdal(const PixelArea& area, PictureFormat format, int bands, std::string& error);
    std::string target_;
    std::string staged_;
    int bands_ = 0;
};

}  // namespace tessella::maps
