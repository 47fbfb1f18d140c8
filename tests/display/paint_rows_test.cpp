// Painted rows against the per-pixel rules, with and without mask and
// highlight rows, on every instruction set this machine can run and every
// row width from 0 to 200 (each lane position and batch boundary).
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "display/bitmap_builder.h"
#include "display/live_report.h"
#include "platform/bitmap.h"

namespace tessella {
namespace {

// Compares the row painters with a plain one-pixel-at-a-time statement of the colour rules.
// MakeInputs supplies repeatable rows, AddGrayRow and AddClassifiedRow paint them into a fresh
// bitmap, and GreyPixel and ClassPixel say what each word should be. The test repeats this for
// each usable instruction set, width, class range and choice of mask and highlight. The expected
// words are built with PaletteIndex, IsLive, WashOut and CheckerLevel themselves, so those helpers
// are taken as given here.
constexpr int32_t kRows = 3;
constexpr int32_t kWidestRow = 200;

uint32_t Opaque(uint32_t entry) {
    return 0xFF000000u | (entry & 0x00FFFFFFu);
}

uint32_t CheckerWord(int32_t row, int32_t column) {
    const uint32_t g = CheckerLevel(row, column);
    return 0xFF000000u | g << 16 | g << 8 | g;
}

// Each channel is washed out separately and must stay within 0 to 255, or it would spill into its
// neighbour; the fourth byte is set to 255 and not washed.
uint32_t WashedWord(uint32_t word) {
    return 0xFF000000u | WashOut(word >> 16 & 0xFF) << 16 | WashOut(word >> 8 & 0xFF) << 8 |
           WashOut(word & 0xFF);
}

// The colour of a coloured pixel: washed out when a live row is given and
// its value is not live.
uint32_t Coloured(uint32_t entry, const LiveReport& live, const float* liveRow,
                  const uint8_t* classRow, int32_t i) {
    const uint32_t word = Opaque(entry);
    // Without a live row the class row isn't looked at, even when one is passed.
    if (!liveRow || IsLive(live, liveRow[i], classRow, i)) return word;
    return WashedWord(word);
}

// The order of the tests is the rule: NaN wins over the mask, the mask wins over -9999, and only
// what remains reaches the palette and the wash-out. The comparison v != v is true for NaN alone.
uint32_t GreyPixel(float v, int32_t r, int32_t i, const uint32_t* palette, const LiveReport& live,
                   const uint8_t* maskRow, const float* liveRow, const uint8_t* classRow) {
    if (v != v) return kWhite;
    if ((maskRow && maskRow[i] == 0) || v == -9998.0f) return kLightGrey;
    if (v == -9999.0f) return CheckerWord(r, i);
    return Coloured(palette[PaletteIndex(v)], live, liveRow, classRow, i);
}

// The mask is tested after code 0 but before 255 and 254, so a masked pixel without a class gets
// kMaskedClass and not the checkerboard.
uint32_t ClassPixel(uint8_t b, int32_t r, int32_t i, const int32_t* table, const LiveReport& live,
                    const uint8_t* maskRow, const float* liveRow, const uint8_t* classRow) {
    if (b == 0) return kWhite;
    if (maskRow && maskRow[i] == 0) return kMaskedClass;
    if (b == 255) return CheckerWord(r, i);
    if (b == 254) return kLightGrey;
    return Coloured(static_cast<uint32_t>(table[b]), live, liveRow, classRow, i);
}

struct Inputs {
    std::vector<float> values, liveRow;
    std::vector<uint8_t> codes, maskRow, classRow;
};

Inputs MakeInputs(int32_t width, uint32_t seed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {nan,   -9998.0f, -9999.0f, 0.0f, -0.0f, 1.0f, 0.99999994f,
                              1e-7f, -5.0f,    7.0f,     inf,  -inf,  0.5f, 0.25f};
    const float liveValues[] = {0.25f, 0.5f, 0.75f, nan, 3.0f};
    const uint8_t codes[] = {0, 1, 2, 5, 9, 128, 253, 254, 255};
    // A linear congruential generator that wraps modulo 2^32. The low bits of such a generator
    // repeat after few steps, so the lowest eight are dropped. The same width and seed give the
    // same rows, and adding or reordering calls changes the data that follows.
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    Inputs in;
    for (int32_t i = 0; i < width; ++i) {
        const uint32_t pick = next();
        // Odd picks take one of the 14 special values, even ones an ordinary value from 0 to 998 /
        // 999, so special and palette pixels mix within one row.
        in.values.push_back(pick % 2 ? specials[pick / 2 % 14]
                                     : static_cast<float>(pick % 1000) / 999.0f);
        in.liveRow.push_back(liveValues[next() % 5]);
        in.codes.push_back(next() % 3 ? codes[next() % 9] : static_cast<uint8_t>(next()));
        // Gives 0, 1 or 2: about a third of the pixels are masked, and any value other than 0 must
        // count as unmasked.
        in.maskRow.push_back(static_cast<uint8_t>(next() % 3));
        // Classes 0 to 11 fall below, inside and above the range 3 to 8.
        in.classRow.push_back(static_cast<uint8_t>(next() % 12));
    }
    return in;
}

TEST(PaintRows, MatchThePerPixelRulesWithMaskAndHighlight) {
    uint32_t palette[256];
    int32_t table[256];
    for (int i = 0; i < 256; ++i) {
        // Both multipliers are odd, so the 256 entries differ in their low byte, and a lookup at
        // the wrong index changes the pixel.
        palette[i] = 0xAB000000u | static_cast<uint32_t>(i * 0x010305);  // top byte ignored
        table[i] = static_cast<int32_t>(0xCD000000u | static_cast<uint32_t>(i * 0x070301));
    }
    float liveSet[] = {0.5f, 0.75f};
    struct Highlight {
        const char* name;
        int32_t classLow, classHigh;
    } highlights[] = {{"no class filter", 0, 0}, {"classes 3..8", 3, 8}, {"empty range", 9, 2}};

    // These are the instruction sets that are both compiled in and runnable on this machine. The
    // chosen target is remembered between calls, so it has to be updated after the restriction or
    // the painters would go on using the previous one.
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        hwy::GetChosenTarget().Update(hwy::SupportedTargets());
        for (int32_t width = 1; width <= kWidestRow; ++width) {
            const Inputs in = MakeInputs(width, static_cast<uint32_t>(width) * 7 + 1);
            for (const Highlight& h : highlights)
                for (int form = 0; form < 4; ++form) {
                    // Bit 0 of form adds the mask and bit 1 the highlight, so 0 to 3 cover
                    // neither, mask only, highlight only and both.
                    const bool masked = form & 1, lit = form & 2;
                    const uint8_t* maskRow = masked ? in.maskRow.data() : nullptr;
                    const float* liveRow = lit ? in.liveRow.data() : nullptr;
                    LiveReport live;
                    live.liveValues = liveSet;
                    live.liveCount = 2;
                    live.liveClassLow = h.classLow;
                    live.liveClassHigh = h.classHigh;
                    BitmapBuilder builder;
                    StartBitmap(builder, width, kRows);
                    SetPalette(builder, palette);
                    // Row 0 grey, row 1 classified, row 2 grey again (a
                    // different checkerboard phase).
                    AddGrayRow(builder, live, in.values.data(), maskRow, liveRow,
                               in.classRow.data());
                    AddClassifiedRow(builder, live, in.codes.data(), table, maskRow, liveRow,
                                     in.classRow.data());
                    AddGrayRow(builder, live, in.values.data(), maskRow, liveRow,
                               in.classRow.data());
                    const Bitmap* bitmap = LookupBitmap(builder.targetBitmap);
                    ASSERT_NE(bitmap, nullptr);
                    const std::string where = std::string(hwy::TargetName(target)) + ", width " +
                                              std::to_string(width) + ", " + h.name +
                                              (masked ? ", mask" : "") + (lit ? ", highlight" : "");
                    for (int32_t r = 0; r < kRows; ++r)
                        for (int32_t i = 0; i < width; ++i) {
                            uint32_t word;
                            // Rows are found by the stride in bytes, and the copy reads a pixel
                            // word from byte storage without breaking aliasing rules.
                            std::memcpy(&word, bitmap->pixels + r * bitmap->stride + i * 4, 4);
                            const uint32_t expected =
                                r == 1 ? ClassPixel(in.codes[i], r, i, table, live, maskRow,
                                                    liveRow, in.classRow.data())
                                       : GreyPixel(in.values[i], r, i, palette, live, maskRow,
                                                   liveRow, in.classRow.data());
                            ASSERT_EQ(word, expected) << where << ", row " << r << ", pixel " << i;
                        }
                    // Each combination starts its own bitmap, 2400 for one instruction set (200
                    // widths, 3 ranges, 4 forms), so each is released before the next.
                    DeleteBitmap(builder.targetBitmap);
                }
        }
    }
    // Zero lifts the restriction, and the update makes later tests in this process choose their
    // target normally again.
    hwy::SetSupportedTargetsForTest(0);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

}  // namespace
}  // namespace tessella
