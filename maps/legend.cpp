// Legends on an opaque white ground, so they read in any viewer.
#include "maps/legend.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace tessella::maps {

namespace {

// Counted on both sides of a legend's width and height, and the drawing offsets start from it too,
// so changing it moves size and contents together.
constexpr int kMargin = 8;
const Rgba kInk{20, 20, 20, 255};

// Filling every byte with 255 gives white and full opacity at once. The cast comes first so that
// the product is not worked out in 32 bits.
LegendImage Blank(int32_t width, int32_t height) {
    LegendImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 255);
    return image;
}

// The rectangle is clipped to the picture, so parts outside it are dropped. The opacity written is
// 255 whatever c.a holds.
void Fill(LegendImage& image, int x0, int y0, int w, int h, Rgba c) {
    for (int y = std::max(0, y0); y < std::min(image.height, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x0 + w); ++x) {
            uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = 255;
        }
}

// Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7; the top byte is dropped. 0x80FF4000
// gives 255, 64, 0.
Rgba FromEntry(uint32_t entry) {
    return {static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8),
            static_cast<uint8_t>(entry), 255};
}

}  // namespace

// Only the last extension goes: "out/a.b.tif" gives "out/a.b_legend.png". WriteMapFiles compares
// side paths with this result to recognise the legend.
std::string LegendPath(const std::string& mapPath) {
    std::filesystem::path path(mapPath);
    path.replace_filename(path.stem().string() + "_legend.png");
    return path.string();
}

std::string LegendNumber(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    // to_chars writes no terminating zero, so the end must come from result.ptr.
    return std::string(buffer, result.ptr);
}

LegendImage RampLegend(const Palette& palette, double low, double high, TextRenderer& text) {
    const int stripHeight = 18;
    const int textHeight = text.Available() ? text.Ascent() + text.Descent() + 4 : 0;
    LegendImage image = Blank(256 + 2 * kMargin, 2 * kMargin + stripHeight + textHeight);
    for (int k = 0; k < 256; ++k)
        Fill(image, kMargin + k, kMargin, 1, stripHeight, FromEntry(palette.entries[k]));
    if (text.Available()) {
        const std::string lowText = LegendNumber(low), highText = LegendNumber(high);
        // With ascent 10 and descent 3 the baseline is 8 + 18 + 4 + 10 = 40 and the height 51,
        // which leaves the margin of 8 below the descent.
        const int baseline = kMargin + stripHeight + 4 + text.Ascent();
        PixelArea area = image.Area();
        text.Draw(area, kMargin, baseline, lowText, kInk);
        text.Draw(area, kMargin + 256 - text.Measure(highText), baseline, highText, kInk);
    }
    return image;
}

LegendImage ClassLegend(const std::vector<ClassEntry>& classes, TextRenderer& text) {
    const int rowHeight = std::max(18, text.Ascent() + text.Descent() + 4);
    const int swatch = 14;
    std::vector<std::string> labels;
    int widest = 0;
    for (const ClassEntry& entry : classes) {
        labels.push_back(LegendNumber(entry.code) + (entry.name.empty() ? "" : "  " + entry.name));
        widest = std::max(widest, text.Measure(labels.back()));
    }
    const int width = 2 * kMargin + swatch + (text.Available() ? 8 + widest : 0);
    // An empty class list still gets the height of one row.
    LegendImage image =
        Blank(width,
              2 * kMargin + rowHeight * static_cast<int>(std::max<std::size_t>(1, classes.size())));
    // The area points into image.pixels, so the vector must not be resized while it is in use.
    PixelArea area = image.Area();
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const int top = kMargin + rowHeight * static_cast<int>(i);
        const int swatchTop = top + (rowHeight - swatch) / 2;
        // The ink square is covered by one two pixels smaller, which leaves a thin frame: a white
        // class still shows on the white ground.
        Fill(image, kMargin, swatchTop, swatch, swatch, kInk);
        Rgba colour = classes[i].colour;
        colour.a = 255;
        Fill(image, kMargin + 1, swatchTop + 1, swatch - 2, swatch - 2, colour);
        if (text.Available())
            text.Draw(area, kMargin + swatch + 8,
                      top + (rowHeight + text.Ascent() - text.Descent()) / 2, labels[i], kInk);
    }
    return image;
}

}  // namespace tessella::maps
