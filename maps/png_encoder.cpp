// libpng's errors arrive through longjmp: nothing with a destructor lives
// between the setjmp and the end of the encoding but the row buffer, which is
// made before and only has its contents changed.
#include "maps/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace tessella::maps {

namespace {

void PackRow(const uint8_t* source, int32_t width, int bands, uint8_t* row) {
    for (int32_t x = 0; x < width; ++x, source += 4) {
        switch (bands) {
            case 1:
                *row++ = source[0];
                break;
            case 2:
                *row++ = source[0];
                *row++ = source[3];
                break;
            case 3:
                *row++ = source[2];
                *row++ = source[1];
                *row++ = source[0];
                break;
            default:
                *row++ = source[2];
                *row++ = source[1];
                *row++ = source[0];
                *row++ = source[3];
        }
    }
}

struct ErrorText {
    char text[256] = "";
};

void OnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool EncodePng(const PixelArea& area, int bands, PngContent content, std::FILE* file,
               std::string& error) {
    std::vector<uint8_t> row(static_cast<std::size_t>(area.width) * bands);
    ErrorText failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot start the PNG encoder";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = failure.text;
        return false;
    }
    png_init_io(png, file);
    const int colourType = bands == 1   ? PNG_COLOR_TYPE_GRAY
                           : bands == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                           : bands == 3 ? PNG_COLOR_TYPE_RGB
                                        : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(area.width),
                 static_cast<png_uint_32>(area.height), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (content == PngContent::Smooth) {
        // Ramps change smoothly along rows: the left-neighbour difference
        // turns them into runs of small bytes. On 2048-pixel ramp pictures,
        // with zlib's level 4, the files are about a tenth smaller than with
        // libpng's per-row choice among all filters at level 6, in a third
        // of the time.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_level(png, 4);
    } else {
        // Flat areas with sharp edges: libpng's own choice per row.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_set_compression_level(png, 6);
    }
    png_write_info(png, info);
    for (int32_t y = 0; y < area.height; ++y) {
        PackRow(area.pixels + static_cast<std::size_t>(y) * area.stride, area.width, bands,
                row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace tessella::maps
