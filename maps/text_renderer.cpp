// FreeType rendering of UTF-8 text; anti-aliased coverage blended over the
// pixels, opacity raised where text lands.
#include "maps/text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <vector>

namespace tessella::maps {

// Loads one font face, turns UTF-8 text into code points and blends the glyphs' coverage into
// pixel memory. Measure and Draw decode the text alike and add up the same advances, so a measured
// width matches what is drawn. FreeType gives these lengths in 1/64 pixel, hence the shifts by 6.
// Each loaded character overwrites the face's single glyph slot, so one renderer must not be used
// from two threads at once.
struct TextRenderer::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face() {
        // The face goes first: closing the library also destroys its faces, and the face pointer
        // would then dangle.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// Malformed input never stops the decoding: a bad byte becomes U+FFFD and reading resumes at the
// next one. The bytes E2 82 AC give 0x2, then 0x82, then 0x20AC, the euro sign.
std::vector<char32_t> DecodeUtf8(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits tell how many bytes follow; -1 marks a stray continuation byte
        // or a value no sequence starts with.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Catches a sequence cut off by the end of the text, so the loop below cannot read past
        // it: with 2 bytes left and 2 more needed after the lead, 0 + 2 >= 2 holds.
        if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t code = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = ok && (next >> 6) == 2;
            code = code << 6 | (next & 0x3F);
        }
        out.push_back(ok ? code : 0xFFFD);
        // After a broken sequence only the lead byte is skipped, so a good character right behind
        // it is still read.
        i += ok ? extra + 1 : 1;
    }
    return out;
}

// Clips to the area, so callers may pass positions outside it, as labels near an edge do.
void Blend(const PixelArea& area, int x, int y, uint8_t coverage, Rgba colour) {
    if (x < 0 || y < 0 || x >= area.width || y >= area.height || coverage == 0) return;
    uint8_t* p = area.pixels + static_cast<std::size_t>(y) * area.stride + 4 * x;
    const int a = coverage;
    // Adding 127 rounds the division to the nearest value; full coverage gives exactly the text
    // colour and leaves nothing of the old pixel.
    p[0] = static_cast<uint8_t>((colour.b * a + p[0] * (255 - a) + 127) / 255);
    p[1] = static_cast<uint8_t>((colour.g * a + p[1] * (255 - a) + 127) / 255);
    p[2] = static_cast<uint8_t>((colour.r * a + p[2] * (255 - a) + 127) / 255);
    p[3] = static_cast<uint8_t>(std::max<int>(p[3], a));
}

}  // namespace

const char* TextRenderer::FontPath() {
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

TextRenderer::TextRenderer(int pixelSize) : face_(std::make_unique<Face>()) {
    if (FT_Init_FreeType(&face_->library) != 0) {
        face_->library = nullptr;
        return;
    }
    // A font that loads but refuses the size is dropped as well, so a non-null face, which
    // Available() tests, means one ready to draw. The library stays for the destructor to free.
    if (FT_New_Face(face_->library, FontPath(), 0, &face_->face) != 0 ||
        FT_Set_Pixel_Sizes(face_->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        if (face_->face) FT_Done_Face(face_->face);
        face_->face = nullptr;
    }
}

TextRenderer::~TextRenderer() = default;

bool TextRenderer::Available() const {
    return face_ && face_->face;
}

int TextRenderer::Ascent() const {
    return Available() ? static_cast<int>(face_->face->size->metrics.ascender >> 6) : 0;
}

int TextRenderer::Descent() const {
    // The descender is negative below the baseline: -230 shifts down to -4, which gives 4 pixels.
    return Available() ? static_cast<int>(-(face_->face->size->metrics.descender >> 6)) : 0;
}

// Adds in 1/64 pixel and rounds down once at the end: three advances of 416 give 19 pixels, not
// 18. Characters that fail to load add nothing, as in Draw.
int TextRenderer::Measure(const std::string& text) {
    if (!Available()) return 0;
    long advance = 0;
    for (char32_t code : DecodeUtf8(text))
        if (FT_Load_Char(face_->face, code, FT_LOAD_DEFAULT) == 0)
            advance += face_->face->glyph->advance.x;
    return static_cast<int>(advance >> 6);
}

void TextRenderer::Draw(const PixelArea& area, int x, int y, const std::string& text, Rgba colour,
                        const Rgba* halo) {
    if (!Available()) return;
    const std::vector<char32_t> codes = DecodeUtf8(text);
    const int passes = halo ? 2 : 1;
    // The halo of the whole text is laid down before any fill; done glyph by glyph, an outline
    // would cover part of the letter before it.
    for (int pass = 0; pass < passes; ++pass) {
        const bool outline = halo && pass == 0;
        long penX = static_cast<long>(x) << 6;
        for (char32_t code : codes) {
            if (FT_Load_Char(face_->face, code, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot glyph = face_->face->glyph;
            const FT_Bitmap& bitmap = glyph->bitmap;
            const int left = static_cast<int>(penX >> 6) + glyph->bitmap_left;
            // bitmap_top counts upwards from the baseline while rows count downwards, hence the
            // subtraction.
            const int top = y - glyph->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row)
                for (unsigned column = 0; column < bitmap.width; ++column) {
                    const uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
                    if (!coverage) continue;
                    const int px = left + static_cast<int>(column);
                    const int py = top + static_cast<int>(row);
                    if (outline) {
                        // Stamps the pixel's coverage on its eight neighbours, which widens the
                        // glyph by one pixel on each side.
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                if (dx || dy) Blend(area, px + dx, py + dy, coverage, *halo);
                    } else {
                        Blend(area, px, py, coverage, colour);
                    }
                }
            penX += glyph->advance.x;
        }
    }
}

}  // namespace tessella::maps
