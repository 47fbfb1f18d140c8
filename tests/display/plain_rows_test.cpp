// Rows without a mask or a highlight take a four-pixel path of their own; an
// all-inside mask sends the same rows through the general path, so the two
// pictures must agree pixel for pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/bitmap_reader.h"
#include "tessella.h"

namespace tessella {
namespace {

// A width of 23 is five groups of four pixels with three left over, so a four-pixel step and its
// remainder both occur in each row.
constexpr int32_t kWidth = 23, kHeight = 9;

// Both pictures are painted from the same rows; throughMask alone decides the path. Rows carry no
// index, so they have to be added from first to last between start and complete.
test::BitmapPicture Paint(bool throughMask, const std::vector<std::vector<float>>& grey,
                          const std::vector<std::vector<uint8_t>>& codes, const int32_t* table) {
    const std::vector<uint8_t> inside(kWidth, 1);
    StartBuildClassifiedBitmap(kWidth, kHeight);
    for (int32_t r = 0; r < kHeight; ++r) {
        const uint8_t* mask = throughMask ? inside.data() : nullptr;
        // Odd rows are grey and even rows are coded, so one picture covers both kinds of row.
        if (r % 2)
            AddGrayBitmapRow(grey[r].data(), mask, nullptr, nullptr);
        else
            AddClassifiedBitmapRow(codes[r].data(), table, mask, nullptr, nullptr);
    }
    void* bitmap = CompleteBuildBitmap(0, 0, 1, -1);
    // The pixels are read before the bitmap is disposed of, because the picture is compared after
    // this function has returned.
    test::BitmapPicture picture = test::ReadBitmap(bitmap);
    DisposeLayerBitmap(bitmap);
    return picture;
}

TEST(PlainRows, AgreeWithTheGeneralPathPixelForPixel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {nan,   -9998.0f, -9999.0f, 0.0f, -0.0f, 1.0f, 0.99999994f,
                              1e-7f, -5.0f,    7.0f,     inf,  -inf,  0.5f};
    uint32_t seed = 99;
    // The fixed seed and unsigned arithmetic that wraps at 32 bits give the same cells in each
    // run, so a mismatch can be reproduced.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<std::vector<float>> grey(kHeight, std::vector<float>(kWidth));
    std::vector<std::vector<uint8_t>> codes(kHeight, std::vector<uint8_t>(kWidth));
    for (int32_t r = 0; r < kHeight; ++r)
        for (int32_t c = 0; c < kWidth; ++c) {
            grey[r][c] =
                next() % 2 ? specials[next() % 13] : static_cast<float>(next() % 1000) / 997.0f;
            const uint8_t special[] = {0, 254, 255};
            codes[r][c] = next() % 3 ? static_cast<uint8_t>(next() % 256) : special[next() % 3];
        }
    int32_t table[256];
    // The factor is odd, so the 256 entries all differ in their low 24 bits; entry 2, for
    // instance, is 0xAB02060A. A wrong lookup cannot hide behind an equal colour.
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<int32_t>(0xAB000000u | (i * 0x010305u));

    const test::BitmapPicture plain = Paint(false, grey, codes, table);
    const test::BitmapPicture general = Paint(true, grey, codes, table);
    ASSERT_EQ(plain.words.size(), general.words.size());
    for (int32_t r = 0; r < kHeight; ++r)
        for (int32_t c = 0; c < kWidth; ++c)
            EXPECT_EQ(plain.At(c, r), general.At(c, r)) << "row " << r << ", column " << c;
}

}  // namespace
}  // namespace tessella
