// Painting display rows, read back through GetBitmapPixels: the grey ramp,
// special colours and their order, the checkerboard, palette indices, the
// highlight wash-out, and rows that have nowhere to go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "display/bitmap_builder.h"
#include "platform/bitmap.h"
#include "support/bitmap_reader.h"
#include "tessella.h"

namespace tessella::test {
namespace {

// Checks the colours that row painting gives and the lifetime of the bitmaps behind them, by
// comparing whole pixel words of the form 0xAARRGGBB. The path is start, an optional palette, rows
// from the top down, then completion, which hands out the bitmap to be read and disposed of;
// GreyRow and ClassRow wrap it for a single row. The current builder, the live values and the
// class range sit behind the C calls and outlast them, so a setting made by one call still holds
// for the next bitmap. A few tests work on BitmapBuilder and LiveReport objects directly instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// All 256 entries are equal, so a byte code that reaches the table gives the same colour whatever
// its value, and a different pixel must come from a special colour or the wash-out.
std::vector<int32_t> TableOf(int32_t entry) {
    return std::vector<int32_t>(256, entry);
}

// One grey row of the given values; the pixels of that row.
std::vector<uint32_t> GreyRow(const std::vector<float>& values, const uint8_t* mask = nullptr,
                              const float* live = nullptr, const uint8_t* classes = nullptr) {
    // The width is taken from the values, so a mask, live or class row passed along needs at least
    // that many entries.
    StartBuildClassifiedBitmap(static_cast<int32_t>(values.size()), 1);
    AddGrayBitmapRow(values.data(), mask, live, classes);
    return CompleteAndRead().words;
}

// The classified counterpart of GreyRow: the pixels of one row whose codes all share a single
// table entry, so tests vary only the code, mask, live value or class byte.
std::vector<uint32_t> ClassRow(const std::vector<uint8_t>& bins, int32_t entry,
                               const uint8_t* mask = nullptr, const float* live = nullptr,
                               const uint8_t* classes = nullptr) {
    StartBuildClassifiedBitmap(static_cast<int32_t>(bins.size()), 1);
    const auto table = TableOf(entry);
    AddClassifiedBitmapRow(bins.data(), table.data(), mask, live, classes);
    return CompleteAndRead().words;
}

// The expected grey is 240 - 140 * i / 256 in whole numbers: index 2 gives 280 / 256 = 1 and so
// 239, index 255 gives 35700 / 256 = 139 and so 101. The ramp therefore starts with two equal
// greys and never reaches 100.
TEST(BitmapBuilder, DefaultPaletteIsTheGreyRamp) {
    std::vector<float> values(256);
    for (int i = 0; i < 256; ++i)
        values[i] = (i + 0.5f) / 255.0f;  // lands on index i
    const auto row = GreyRow(values);
    ASSERT_EQ(row.size(), 256u);
    // Literal greys are checked besides the formula below, so that an error made in both the
    // formula and the ramp would still show.
    const std::pair<int, uint32_t> telling[] = {{0, 240},   {1, 240},   {2, 239},   {64, 205},
                                                {128, 170}, {192, 135}, {254, 102}, {255, 101}};
    for (const auto& [index, g] : telling)
        EXPECT_EQ(row[index], Grey(g)) << "index " << index;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(row[i], Grey(240 - 140 * i / 256)) << "index " << i;
}

// A value is scaled by 255 and truncated, then held within 0 to 255: 0.5 gives 127.5 and index
// 127, 0.999 gives 254.745 and index 254. Rounding instead would turn 0.003 (0.765) into index 1.
// Values outside 0 to 1, infinities included, take the nearest end.
TEST(BitmapBuilder, PaletteIndexOfScaledValues) {
    // A palette whose blue byte is its own index shows which entry was used.
    const std::pair<float, uint32_t> cases[] = {
        {0.0f, 0},   {-5.0f, 0},  {0.003f, 0},    {0.5f, 127},     {0.999f, 254},
        {1.0f, 255}, {7.0f, 255}, {-INFINITY, 0}, {INFINITY, 255}, {1.0f / 255.0f, 1}};
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xAB000000u | i;  // the top byte is ignored
    std::vector<float> values;
    for (const auto& c : cases)
        values.push_back(c.first);
    StartBuildClassifiedBitmap(static_cast<int32_t>(values.size()), 1);
    // The palette has to be set after the start, because a start puts the default grey ramp back.
    SetGrayScaleColors(palette.data());
    AddGrayBitmapRow(values.data(), nullptr, nullptr, nullptr);
    const auto row = CompleteAndRead().words;
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(row[i], 0xFF000000u | cases[i].second) << "value " << values[i];
}

// The order of the rules is code 0, mask, 255 or 254, then the table. Columns 0 to 3 are masked
// and 4 to 6 are not, so each special code but 0 appears on both sides of the mask.
TEST(BitmapBuilder, SpecialColoursOfClassifiedRowsInTheirOrder) {
    const uint8_t mask[] = {0, 0, 0, 0, 1, 1, 1};
    const std::vector<uint8_t> bins = {0, 7, 255, 254, 255, 254, 7};
    const auto row = ClassRow(bins, static_cast<int32_t>(0xAB123456u), mask);
    EXPECT_EQ(row[0], 0xFFFFFFFFu);  // code 0 is white even where masked
    // The masked colour has 240 in its fourth byte as well, which tells it apart from Grey(240),
    // the darker checkerboard square, whose fourth byte is 255.
    EXPECT_EQ(row[1], 0xF0F0F0F0u);  // masked: all four bytes 240
    EXPECT_EQ(row[2], 0xF0F0F0F0u);  // the mask comes before no class
    EXPECT_EQ(row[3], 0xF0F0F0F0u);  // and before 254
    EXPECT_EQ(row[4], Grey(248));    // 255: the checkerboard at column 4
    EXPECT_EQ(row[5], Grey(248));    // 254: light grey
    EXPECT_EQ(row[6], 0xFF123456u);  // table entry, top byte ignored
}

// NaN comes first, then the mask together with -9998, then -9999, then the palette. Unlike a
// classified row, a masked grey pixel is the opaque light grey 248. In column 4 the checkerboard
// is 248 too, so this row alone doesn't separate -9999 from -9998.
TEST(BitmapBuilder, SpecialColoursOfGreyRowsInTheirOrder) {
    const uint8_t mask[] = {0, 0, 0, 1, 1, 1};
    const std::vector<float> values = {kNaN, -9999.0f, 0.5f, -9998.0f, -9999.0f, kNaN};
    const auto row = GreyRow(values, mask);
    EXPECT_EQ(row[0], 0xFFFFFFFFu);  // NaN is white even where masked
    EXPECT_EQ(row[1], Grey(248));    // masked before missing
    EXPECT_EQ(row[2], Grey(248));
    EXPECT_EQ(row[3], Grey(248));  // -9998 is painted as masked
    EXPECT_EQ(row[4], Grey(248));  // -9999: checkerboard at column 4 of row 0
    EXPECT_EQ(row[5], 0xFFFFFFFFu);
}

// Squares are four pixels wide and high, chosen by bit 2 of row ^ column. For column 3, row 5 that
// is 5 ^ 3 = 6, which has the bit set and gives 248; for column 4, row 4 it is 0 and gives 240.
TEST(BitmapBuilder, CheckerboardFollowsThePositionInTheBitmap) {
    const int32_t w = 19, h = 13;
    StartBuildClassifiedBitmap(w, h);
    const std::vector<uint8_t> bins(w, 255);
    const std::vector<float> missing(w, -9999.0f);
    const auto table = TableOf(0);
    for (int32_t r = 0; r < h; ++r) {
        // Alternating the two kinds of row shows that they share one row counter: if either kind
        // failed to advance it, the pattern would shift for the rows below.
        if (r % 2)
            AddGrayBitmapRow(missing.data(), nullptr, nullptr, nullptr);
        else
            AddClassifiedBitmapRow(bins.data(), table.data(), nullptr, nullptr, nullptr);
    }
    const BitmapPicture picture = CompleteAndRead();
    const struct {
        int32_t column, row;
        uint32_t grey;
    } worked[] = {{0, 0, 240}, {4, 0, 248}, {4, 4, 240}, {8, 0, 240}, {3, 5, 248}};
    for (const auto& c : worked)
        EXPECT_EQ(picture.At(c.column, c.row), Grey(c.grey)) << c.column << "," << c.row;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c)
            ASSERT_EQ(picture.At(c, r), Grey(((r ^ c) & 4) ? 248 : 240)) << c << "," << r;
}

// Each channel c becomes c + (255 - c) * 3 / 4 in whole numbers: 0 gives 191, 100 gives 100 + 116
// = 216 and 200 gives 200 + 41 = 241. White has no distance left and stays white. The expectation
// needs the value 1 not to be live.
TEST(BitmapBuilder, WashOutMovesThreeQuartersTowardsWhite) {
    const float live[] = {1.0f, 1.0f};
    // Red 0, green 100, blue 200; never set live values wash every pixel.
    const auto washed = ClassRow({5, 5}, 0x000064C8, nullptr, live);
    EXPECT_EQ(washed[0], 0xFFBFD8F1u);  // 191, 216, 241
    const auto white = ClassRow({5}, 0x00FFFFFF, nullptr, live);
    EXPECT_EQ(white[0], 0xFFFFFFFFu);
    // Without a live row the colours stay.
    EXPECT_EQ(ClassRow({5}, 0x000064C8)[0], 0xFF0064C8u);
}

// No live value matches here, so an ordinary colour would be washed out, yet white, both greys,
// the checkerboard and the masked colours come out as they are. Column 2 of row 0 is a 240 square.
TEST(BitmapBuilder, SpecialColoursAreNeverWashedOut) {
    const float live[] = {2, 2, 2, 2};
    const uint8_t mask[] = {1, 1, 1, 0};
    EXPECT_EQ(ClassRow({0, 254, 255, 9}, 0x000064C8, mask, live),
              (std::vector<uint32_t>{0xFFFFFFFFu, Grey(248), Grey(240), 0xF0F0F0F0u}));
    EXPECT_EQ(GreyRow({kNaN, -9998.0f, -9999.0f, 0.5f}, mask, live),
              (std::vector<uint32_t>{0xFFFFFFFFu, Grey(248), Grey(240), Grey(248)}));
}

class LiveValues : public ::testing::Test {
  protected:
    // Whether a classified pixel of the given live value and class byte keeps
    // its colour.
    bool Kept(float liveValue, uint8_t classByte, bool withClassRow = true) {
        // Entry 0 paints black, which separates the outcomes clearly: kept is 0xFF000000, washed
        // out is 191 in each channel. A colour that is neither is recorded as a failure and also
        // reported as not kept.
        const auto row =
            ClassRow({9}, 0x00000000, nullptr, &liveValue, withClassRow ? &classByte : nullptr);
        if (row[0] == 0xFF000000u) return true;
        EXPECT_EQ(row[0], 0xFFBFBFBFu);
        return false;
    }
};

// A pixel keeps its colour only when its live value is in the set and its class byte lies within
// the range, both bounds included. The range 0 to 0 switches the class test off, which is why
// class 200 then passes.
TEST_F(LiveValues, ClassRangeLimitsTheMatch) {
    LayerLiveReport(nullptr, 3.0f);
    LayerLiveClassRange(nullptr, 2, 4);
    EXPECT_TRUE(Kept(3.0f, 4));
    EXPECT_TRUE(Kept(3.0f, 2));
    EXPECT_FALSE(Kept(3.0f, 5));
    EXPECT_FALSE(Kept(3.0f, 1));
    EXPECT_FALSE(Kept(2.0f, 3));
    LayerLiveClassRange(nullptr, 0, 0);
    EXPECT_TRUE(Kept(3.0f, 200));
    LayerLiveClassRange(nullptr, 4, 2);  // reversed: no class is in range
    EXPECT_FALSE(Kept(3.0f, 3));
    EXPECT_FALSE(Kept(3.0f, 4));
}

// Class byte 0 would fall outside 2 to 4, but the null class row leaves only the live value to
// decide.
TEST_F(LiveValues, WithoutAClassRowTheRangeIsNotConsulted) {
    LayerLiveReport(nullptr, 3.0f);
    LayerLiveClassRange(nullptr, 2, 4);
    EXPECT_TRUE(Kept(3.0f, 0, false));
    EXPECT_FALSE(Kept(1.0f, 0, false));
}

// Needs to begin with no live values and no class range in force: the class byte passed throughout
// is 0, which a range such as 2 to 4 would reject.
TEST_F(LiveValues, AddedValuesGrowTheSetAndReportReplacesIt) {
    LayerLiveReportAddItem(1.0f);  // creates the set
    LayerLiveReportAddItem(2.0f);
    LayerLiveReportAddItem(kNaN);
    EXPECT_TRUE(Kept(1.0f, 0));
    EXPECT_TRUE(Kept(2.0f, 0));
    EXPECT_FALSE(Kept(kNaN, 0));  // NaN never matches, even itself
    EXPECT_FALSE(Kept(5.0f, 0));
    LayerLiveReport(nullptr, 5.0f);
    EXPECT_TRUE(Kept(5.0f, 0));
    EXPECT_FALSE(Kept(1.0f, 0));
    EXPECT_FALSE(Kept(2.0f, 0));
}

TEST_F(LiveValues, GreyRowsMatchTheirOwnLiveRow) {
    LayerLiveReport(nullptr, 40.0f);
    const float live[] = {40.0f, 41.0f};
    const auto row = GreyRow({0.0f, 0.0f}, nullptr, live);
    EXPECT_EQ(row[0], Grey(240));
    // 240 is washed out by 15 * 3 / 4 = 11 to 251, while the live 40 beside it leaves its pixel at
    // 240.
    EXPECT_EQ(row[1], Grey(240 + 3 * 15 / 4));
}

TEST(BitmapBuilder, AStartRestoresTheDefaultPalette) {
    std::vector<uint32_t> black(256, 0);
    StartBuildClassifiedBitmap(1, 1);
    SetGrayScaleColors(black.data());
    StartBuildClassifiedBitmap(1, 1);
    const float value = 0.0f;
    AddGrayBitmapRow(&value, nullptr, nullptr, nullptr);
    void* bitmap = CompleteBuildBitmap(0, 0, 1, 1);
    EXPECT_EQ(ReadBitmap(bitmap).words[0], Grey(240));
    DisposeLayerBitmap(bitmap);
}

TEST(BitmapBuilder, RowsGoTopDownAndKindsMix) {
    StartBuildClassifiedBitmap(2, 3);
    const float grey[] = {0.0f, 1.0f};
    const uint8_t bins[] = {0, 254};
    const auto table = TableOf(0);
    AddGrayBitmapRow(grey, nullptr, nullptr, nullptr);
    AddClassifiedBitmapRow(bins, table.data(), nullptr, nullptr, nullptr);
    const BitmapPicture picture = CompleteAndRead();
    EXPECT_EQ(picture.words, (std::vector<uint32_t>{Grey(240), Grey(101), 0xFFFFFFFFu, Grey(248), 0,
                                                    0}));  // a row never added stays 0
}

// With no width there is nothing to paint, but both kinds of row still count, so nextRow reaches
// 2; the next start sets it back to 0. The last bitmap is never completed or handed out, so the
// test deletes it itself.
TEST(BitmapBuilder, WidthZeroStillAdvancesTheRow) {
    BitmapBuilder builder;
    LiveReport live;
    StartBitmap(builder, 0, 3);
    const float value = 0.5f;
    AddGrayRow(builder, live, &value, nullptr, nullptr, nullptr);
    const uint8_t bin = 7;
    const int32_t table[256] = {};
    AddClassifiedRow(builder, live, &bin, table, nullptr, nullptr, nullptr);
    EXPECT_EQ(builder.nextRow, 2);
    StartBitmap(builder, 2, 2);
    EXPECT_EQ(builder.nextRow, 0);
    DeleteBitmap(builder.targetBitmap);
}

TEST(BitmapBuilder, RowsWithNowhereToGoArePassedOver) {
    const float values[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Taken before any bitmap is started, so the comparison at the end shows that neither the
    // ignored rows nor the refused sizes leave a bitmap behind.
    const int64_t live = LiveBitmapCount();
    // Nothing started since the library was loaded.
    AddGrayBitmapRow(values, nullptr, nullptr, nullptr);
    EXPECT_EQ(CompleteBuildBitmap(0, 0, 1, 1), nullptr);

    // More rows than the height: the extra ones are ignored.
    StartBuildClassifiedBitmap(4, 1);
    for (int i = 0; i < 5; ++i)
        AddGrayBitmapRow(values, nullptr, nullptr, nullptr);
    // Null rows are accepted as well once the bitmap is full. The single row that fits shows 171,
    // because 0.5 is palette index 127 and 240 - 69 = 171.
    AddGrayBitmapRow(nullptr, nullptr, nullptr, nullptr);
    AddClassifiedBitmapRow(nullptr, nullptr, nullptr, nullptr, nullptr);
    void* bitmap = CompleteBuildBitmap(0, 0, 1, 1);
    EXPECT_EQ(ReadBitmap(bitmap).words, std::vector<uint32_t>(4, Grey(171)));
    EXPECT_EQ(DisposeLayerBitmap(bitmap), 1);
    // Released under the builder: rows and completion no longer reach it.
    AddGrayBitmapRow(values, nullptr, nullptr, nullptr);
    EXPECT_EQ(CompleteBuildBitmap(0, 0, 1, 1), nullptr);

    // Too large to make: no bitmap at all.
    for (const auto& [w, h] : {std::pair{INT32_MAX, INT32_MAX}, std::pair{1 << 29, 4},
                               std::pair{0, 5}, std::pair{-3, 5}, std::pair{5, -1}}) {
        // A refused start must leave no current bitmap, so the following row and completion find
        // nothing to work on. A width of 1 << 29 needs 2^31 bytes per row at four bytes a pixel,
        // one more than an int32_t stride can hold.
        StartBuildClassifiedBitmap(w, h);
        AddGrayBitmapRow(values, nullptr, nullptr, nullptr);
        EXPECT_EQ(CompleteBuildBitmap(0, 0, 1, 1), nullptr) << w << " x " << h;
    }
    EXPECT_EQ(LiveBitmapCount(), live);
}

// Disposal reports 1 only for a bitmap that is still alive, and a second disposal of the same
// handle gives 0. A failed pixel lookup returns null and sets the width to 0 instead of leaving
// the old 3, and the size pointers may be null.
TEST(BitmapBuilder, DisposingUnknownOrReleasedBitmapsGivesZero) {
    int anything = 0;
    EXPECT_EQ(DisposeLayerBitmap(nullptr), 0);
    EXPECT_EQ(DisposeLayerBitmap(&anything), 0);
    StartBuildClassifiedBitmap(3, 2);
    void* first = CompleteBuildBitmap(0, 0, 1, 1);
    EXPECT_EQ(CompleteBuildBitmap(0, 0, 1, 1), first);  // completing again: same bitmap
    int32_t w = -1, h = -1, stride = -1;
    EXPECT_NE(GetBitmapPixels(first, &w, &h, &stride), nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(stride, 12);
    EXPECT_EQ(DisposeLayerBitmap(first), 1);
    EXPECT_EQ(DisposeLayerBitmap(first), 0);
    EXPECT_EQ(GetBitmapPixels(first, &w, &h, &stride), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(GetBitmapPixels(nullptr, nullptr, nullptr, nullptr), nullptr);
}

// Completion passes ownership to the caller. The second start must neither release nor repaint the
// first bitmap, so both stay readable with their own greys and each needs its own disposal.
TEST(BitmapBuilder, ANewStartLeavesTheCompletedBitmapToItsOwner) {
    StartBuildClassifiedBitmap(1, 1);
    const float zero = 0.0f;
    AddGrayBitmapRow(&zero, nullptr, nullptr, nullptr);
    void* first = CompleteBuildBitmap(0, 0, 1, 1);
    StartBuildClassifiedBitmap(1, 1);
    const float one = 1.0f;
    AddGrayBitmapRow(&one, nullptr, nullptr, nullptr);
    void* second = CompleteBuildBitmap(0, 0, 1, 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadBitmap(first).words[0], Grey(240));
    EXPECT_EQ(ReadBitmap(second).words[0], Grey(101));
    EXPECT_EQ(DisposeLayerBitmap(first), 1);
    EXPECT_EQ(DisposeLayerBitmap(second), 1);
}

// A large bitmap painted after one of its size was disposed of takes that
// one's memory: what it paints is what a fresh bitmap shows, and the rows it
// passes over or never reaches are 0 as in a fresh one.
TEST(BitmapBuilder, APictureOnTheMemoryOfADisposedOneShowsOnlyItself) {
    constexpr int32_t kWidth = 1024, kHeight = 600;  // 2.4 MB, large enough to be kept
    const std::vector<uint8_t> codes(kWidth, 1);
    const auto table = TableOf(0x123456);
    std::vector<float> values(kWidth, 0.5f);
    // Every seventh pixel is missing, so the checkerboard is checked on the reused memory along
    // with palette colours.
    for (int32_t c = 0; c < kWidth; c += 7)
        values[static_cast<std::size_t>(c)] = -9999.0f;
    struct Case {
        const char* name;
        int32_t rowsAdded;
        int32_t passedOver;  // a row added without values (-1: none)
        bool reused;         // whether a disposed picture of the size came before
    } cases[] = {{"every row painted", kHeight, -1, true},
                 {"a row passed over", kHeight, 10, true},
                 {"stopped half-way", 300, -1, true},
                 {"passed over and stopped", 20, 3, true},
                 {"a first picture of the size", 20, 3, false}};
    const uint32_t half = Grey(240 - 140 * 127 / 256);  // 0.5 is palette index 127
    for (const Case& c : cases) {
        const uint8_t* earlierPixels = nullptr;
        if (c.reused) {
            // Leaves 0xFF123456 in every pixel before disposal, so any row the next picture fails
            // to clear shows up as something other than 0.
            StartBuildClassifiedBitmap(kWidth, kHeight);  // a picture that fills every byte
            for (int32_t r = 0; r < kHeight; ++r)
                AddClassifiedBitmapRow(codes.data(), table.data(), nullptr, nullptr, nullptr);
            void* earlier = CompleteBuildBitmap(0, 0, 1, 1);
            earlierPixels = GetBitmapPixels(earlier, nullptr, nullptr, nullptr);
            ASSERT_EQ(DisposeLayerBitmap(earlier), 1);
        } else {
            // Drops what the earlier cases left behind, so this picture is made without a disposed
            // one to take over.
            ReleaseKeptPixels();
        }
        StartBuildClassifiedBitmap(kWidth, kHeight);
        for (int32_t r = 0; r < c.rowsAdded; ++r)
            AddGrayBitmapRow(r == c.passedOver ? nullptr : values.data(), nullptr, nullptr,
                             nullptr);
        void* bitmap = CompleteBuildBitmap(0, 0, 1, 1);
        if (c.reused) {
            // Compares addresses only, as the earlier bitmap is gone. Without this check the case
            // could pass on fresh memory and prove nothing about reuse.
            EXPECT_EQ(GetBitmapPixels(bitmap, nullptr, nullptr, nullptr), earlierPixels) << c.name;
        }
        const BitmapPicture picture = ReadBitmap(bitmap);
        ASSERT_EQ(picture.height, kHeight);
        for (int32_t r = 0; r < kHeight; ++r) {
            const bool paintedRow = r < c.rowsAdded && r != c.passedOver;
            for (int32_t x = 0; x < kWidth; ++x) {
                // Rows passed over and rows from rowsAdded on must read 0; in the fourth case
                // those are row 3 and rows 20 to 599.
                uint32_t expected = 0;
                if (paintedRow)
                    expected = values[static_cast<std::size_t>(x)] == -9999.0f
                                   ? Grey(CheckerLevel(r, x))
                                   : half;
                ASSERT_EQ(picture.At(x, r), expected)
                    << c.name << ", column " << x << ", row " << r;
            }
        }
        EXPECT_EQ(DisposeLayerBitmap(bitmap), 1);
    }
    // A bitmap asked for zeroed is zero on kept memory too.
    StartBuildClassifiedBitmap(kWidth, kHeight);
    for (int32_t r = 0; r < kHeight; ++r)
        AddClassifiedBitmapRow(codes.data(), table.data(), nullptr, nullptr, nullptr);
    ASSERT_EQ(DisposeLayerBitmap(CompleteBuildBitmap(0, 0, 1, 1)), 1);
    // CreateBitmap promises zeroes for the whole bitmap, with no rows painted afterwards to cover
    // old pixels, so the picture disposed of just before must not show through.
    void* zeroed = CreateBitmap(kWidth, kHeight);
    const BitmapPicture cleared = ReadBitmap(zeroed);
    EXPECT_EQ(std::count(cleared.words.begin(), cleared.words.end(), 0u),
              static_cast<std::ptrdiff_t>(cleared.words.size()));
    EXPECT_TRUE(DeleteBitmap(zeroed));
}

// Replacing leaves exactly one value however many were added, and does not touch the class range.
// Reversed and negative bounds are stored as given, neither swapped nor clamped. The value array
// is on the C heap and is freed here by hand.
TEST(BitmapBuilder, LiveValueSetKeepsItsShape) {
    LiveReport report;
    AddLiveValue(report, 1.0f);
    AddLiveValue(report, 2.0f);
    ReplaceLiveValues(report, 7.0f);
    EXPECT_EQ(report.liveCount, 1);
    EXPECT_EQ(report.liveValues[0], 7.0f);
    SetLiveClassRange(report, 9, -9);
    ReplaceLiveValues(report, 8.0f);
    EXPECT_EQ(report.liveClassLow, 9);  // bounds survive a replacement
    EXPECT_EQ(report.liveClassHigh, -9);
    std::free(report.liveValues);
}

}  // namespace
}  // namespace tessella::test
