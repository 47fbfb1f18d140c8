// The float grid reader: header grammar, byte order, geotransform, and the
// refusals that leave no layer behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "io/float_grid.h"
#include "io/float_grid_header.h"
#include "platform/private_heap.h"
#include "support/fixtures.h"
#include "support/float_grid_files.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// Writes a header and raw float cells into a temporary folder and checks what comes back, either
// through ReadGrid, which calls the reader directly and shows its ReadStatus, or through
// OpenDataLayer, as a host would open the file. The parameterised tests cover byte order, header
// grammar and refusals, each from its own table. Unlike the EHdr tests, the expected numbers are
// written out here and not taken from GDAL.
const std::vector<float> kTwelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5f};

// The top edge follows from the lower one: 200 + 3 rows * 10 = 230. The text ends with a newline
// so that a test can append a further line.
const char kWorkedHeader[] =
    "ncols 4\n"
    "nrows 3\n"
    "xllcorner 100\n"
    "yllcorner 200\n"
    "cellsize 10\n"
    "NODATA_value -9999\n";

// The result of ReadGrid. The geotransform, no-data value, projection flag and cells are filled
// only when status is kOk; width and height are handed to the reader itself, so they mean nothing
// after a refusal.
struct GridRead {
    ReadStatus status = ReadStatus::kCannotOpen;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<double> geoTransform;
    float noData = 0;
    bool hasProjection = false;
    std::vector<float> values;
};

// The reader alone, on a fresh layer, as the opening dispatch calls it.
GridRead ReadGrid(const std::string& path) {
    GridRead read;
    DiskLayer* layer = CreateDiskLayer();
    read.status = ReadFloatGrid(*layer, path.c_str(), read.width, read.height);
    // Everything is copied out before DiscardLayer, because the layer's rows must not be used
    // after it. A refused read passes through the same discard.
    if (read.status == ReadStatus::kOk) {
        read.geoTransform.assign(layer->geoTransform, layer->geoTransform + 6);
        read.noData = layer->noData;
        read.hasProjection = layer->projectionWkt != nullptr;
        // The layer keeps one pointer per row, so the cells are gathered row by row.
        for (int32_t r = 0; r < read.height; ++r)
            read.values.insert(read.values.end(), layer->rows[r], layer->rows[r] + read.width);
    }
    DiscardLayer(layer);
    return read;
}

TEST(FloatGrid, WorkedHeaderOpensWithItsGeoTransform) {
    TempDir dir;
    const std::string path = WriteFloatGrid(dir.path(), "grid", kWorkedHeader, FloatCells(kTwelve));
    Handle handle(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(handle);
    int32_t width = 0, height = 0;
    GetLayerSize(handle.get(), &width, &height);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
    double transform[6];
    GetLayerAffineTransform(handle.get(), transform);
    // Origin at the top left, 200 + 3 * 10 = 230, and a negative y step, because rows run
    // downwards from there.
    const double expected[6] = {100, 10, 0, 230, 0, -10};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(transform[i], expected[i]) << "term " << i;
    EXPECT_EQ(LayerGetNoData(handle.get()), -9999.0f);
    EXPECT_EQ(GetLayerProjectionLength(handle.get()), 1) << "the format carries no projection";
    EXPECT_EQ(ReadAllValues(handle.get()), kTwelve);
}

TEST(FloatGrid, UpperCaseDataEndingFindsLowerCaseHeader) {
    TempDir dir;
    const std::string path =
        WriteFloatGrid(dir.path(), "GRID", kWorkedHeader, FloatCells(kTwelve), ".FLT");
    Handle handle(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(handle);
    EXPECT_EQ(ReadAllValues(handle.get()), kTwelve);

    // A header only under the upper-case name is not looked for.
    TempDir other;
    // The reader looks for G.hdr, so this case counts on a file system that tells G.HDR from
    // G.hdr.
    WriteText(other.File("G.HDR"), kWorkedHeader);
    WriteFile(other.File("G.FLT"), FloatCells(kTwelve));
    EXPECT_EQ(ReadGrid(other.File("G.FLT")).status, ReadStatus::kCannotOpen);
}

// The bigEndian flag is the order in which the cells are written. The header line must lead the
// reader to the same order.
struct ByteOrderCase {
    const char* name;
    const char* line;  // appended to the worked header; empty for none
    bool bigEndian;
};

void PrintTo(const ByteOrderCase& c, std::ostream* os) {
    *os << c.name;
}

class FloatGridByteOrder : public ::testing::TestWithParam<ByteOrderCase> {};

// The wrong byte order would still give kOk, so only the cells reveal it: 1.0f is 3F800000, and
// its bytes reversed make a number near 4.6e-41.
TEST_P(FloatGridByteOrder, OnlyExactLsbFirstReadsLittleEndian) {
    const ByteOrderCase& c = GetParam();
    TempDir dir;
    const std::string path = WriteFloatGrid(dir.path(), "grid", std::string(kWorkedHeader) + c.line,
                                            FloatCells(kTwelve, c.bigEndian));
    const GridRead read = ReadGrid(path);
    ASSERT_EQ(read.status, ReadStatus::kOk);
    EXPECT_EQ(read.values, kTwelve);
}

// Without the line, cells are little-endian. Once the lower-case key is there, only the exact word
// LSBFIRST keeps them so, with trailing blanks, tabs and a carriage return dropped; other text,
// even "lsbfirst" or "I", means big-endian. An upper-case key among these lower-case ones is
// ignored, so its MSBFIRST changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatGridByteOrder,
    ::testing::Values(ByteOrderCase{"NoLine", "", false},
                      ByteOrderCase{"LsbFirst", "byteorder LSBFIRST\n", false},
                      ByteOrderCase{"LsbFirstCrlfAndBlanks", "byteorder   LSBFIRST \t\r\n", false},
                      ByteOrderCase{"LowerCaseLsbFirst", "byteorder lsbfirst\n", true},
                      ByteOrderCase{"MsbFirst", "byteorder MSBFIRST\n", true},
                      ByteOrderCase{"IntelLetter", "byteorder I\n", true},
                      ByteOrderCase{"LsbFirstWithMore", "byteorder LSBFIRST x\n", true},
                      ByteOrderCase{"KeyInOtherCase", "BYTEORDER MSBFIRST\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A header and all that the reader must take from it. The expected values include the defaults for
// lines the header leaves out, such as a no-data value of 0.
struct GrammarCase {
    const char* name;
    std::string header;
    int32_t width;
    int32_t height;
    std::vector<double> geoTransform;
    float noData;
};

void PrintTo(const GrammarCase& c, std::ostream* os) {
    *os << c.name;
}

class FloatGridGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(FloatGridGrammar, ParsesLikeTheWorkedHeader) {
    const GrammarCase& c = GetParam();
    TempDir dir;
    // The product is taken as size_t so that it cannot overflow 32 bits. The cells are just filler
    // that makes the data file long enough; their values are not compared here.
    std::vector<float> cells(static_cast<std::size_t>(c.width) * c.height, 1.0f);
    const std::string path = WriteFloatGrid(dir.path(), "grid", c.header, FloatCells(cells));
    const GridRead read = ReadGrid(path);
    ASSERT_EQ(read.status, ReadStatus::kOk);
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
    // The six terms are compared exactly, which is what lets the rounding case tell float
    // arithmetic from double.
    EXPECT_EQ(read.geoTransform, c.geoTransform);
    EXPECT_EQ(read.noData, c.noData);
    EXPECT_FALSE(read.hasProjection);
}

// Shared by the cases whose header says the same as kWorkedHeader in another way.
const std::vector<double> kWorkedTransform = {100, 10, 0, 230, 0, -10};

// The length matters: the reader takes a long line in pieces of 254 characters, so the "ncols 4"
// that follows on the same line starts a new piece and is read as a key. With 255 letters that
// piece would begin "xncols", with 253 it would begin "cols".
std::string LongFirstPiece() {
    // Exactly 254 characters without a blank: one piece, a single word.
    return std::string(254, 'x');
}

// A line counts only if its key starts at the first column and a value follows: the indented
// "nrows 99" and the bare "ncols" change nothing. Numbers end where their digits do, so "3rows" is
// 3. Without a usable cellsize the lower corner is kept as the origin and y steps by +1, with no
// height added. Corners and cellsize are held as floats: 4650000.3 becomes 4650000.5, and adding 3
// * 0.3 gives 4650001.5, not 4650001.2.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatGridGrammar,
    ::testing::Values(
        GrammarCase{"CrlfEndings",
                    "ncols 4\r\nnrows 3\r\nxllcorner 100\r\nyllcorner 200\r\ncellsize 10\r\n"
                    "NODATA_value -9999\r\n",
                    4, 3, kWorkedTransform, -9999},
        GrammarCase{"TrailingBlanksAndTabs",
                    "ncols 4 \t\nnrows 3  \nxllcorner 100\t\nyllcorner 200 \ncellsize 10\t \n"
                    "NODATA_value -9999 \n",
                    4, 3, kWorkedTransform, -9999},
        GrammarCase{"TabsAndRunsOfBlanksBetween",
                    "ncols\t4\nnrows \t 3\nxllcorner     100\nyllcorner\t\t200\ncellsize 10\n"
                    "NODATA_value -9999",
                    4, 3, kWorkedTransform, -9999},
        GrammarCase{"BlankLinesSingleWordsAndIndentedLines",
                    "\n\nncols 4\nnrows\n   \n nrows 99\n\tncols 99\nnrows 3\nxllcorner 100\n"
                    "yllcorner 200\ncellsize 10\nNODATA_value -9999\nncols\n",
                    4, 3, kWorkedTransform, -9999},
        GrammarCase{"KeysInOtherCaseIgnored",
                    "ncols 4\nNCOLS 7\nnrows 3\nNRows 9\nxllcorner 100\nXLLCORNER 5\n"
                    "yllcorner 200\ncellsize 10\nCellSize 2\nNODATA_value -9999\nnodata_value 1\n",
                    4, 3, kWorkedTransform, -9999},
        GrammarCase{"KeyGivenTwiceTakesTheLater",
                    "ncols 9\nncols 4\nnrows 3\nxllcorner 1\nxllcorner 100\nyllcorner 200\n"
                    "cellsize 10\nNODATA_value 5\nNODATA_value -9999\n",
                    4, 3, kWorkedTransform, -9999},
        GrammarCase{"TextAfterTheNumberIgnored",
                    "ncols 4 cells\nnrows 3rows\nxllcorner 100m\nyllcorner 200 m\n"
                    "cellsize 10.0e0x\nNODATA_value -9999 none\n",
                    4, 3, kWorkedTransform, -9999},
        GrammarCase{"NoCellsizeGivesUnitCellsAtTheLowerCorner",
                    "ncols 4\nnrows 3\nxllcorner 100\nyllcorner 200\nNODATA_value -9999\n",
                    4,
                    3,
                    {100, 1, 0, 200, 0, 1},
                    -9999},
        GrammarCase{"ZeroCellsizeGivesUnitCells",
                    "ncols 4\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 0\n",
                    4,
                    3,
                    {100, 1, 0, 200, 0, 1},
                    0},
        GrammarCase{
            "CornerAndCellsizeRoundedToFloat",
            "ncols 2\nnrows 3\nxllcorner 0.1\nyllcorner 4650000.3\ncellsize 0.3\n",
            2,
            3,
            {double(0.1f), double(0.3f), 0, double(3.0f * 0.3f + 4650000.3f), 0, -double(0.3f)},
            0},
        GrammarCase{"LineLongerThanTheBufferIsReadInPieces",
                    LongFirstPiece() + "ncols 4\nnrows 3\n",
                    4,
                    3,
                    {0, 1, 0, 0, 0, 1},
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FloatGrid, MissingNoDataLineMakesZeroCellsMissing) {
    TempDir dir;
    // With no NODATA_value line the no-data value stays 0, so the first of the three cells counts
    // as missing and the smallest value left is 4.
    const std::string path = WriteFloatGrid(dir.path(), "grid", "ncols 3\nnrows 1\ncellsize 1\n",
                                            FloatCells({0.0f, 4.0f, 9.0f}));
    Handle handle(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(handle);
    EXPECT_EQ(LayerGetNoData(handle.get()), 0.0f);
    // Starting at -1, which is neither expected result, shows whether the call really sets both
    // values.
    float minValue = -1, maxValue = -1;
    GetLayerValueRange(handle.get(), &minValue, &maxValue);
    EXPECT_EQ(minValue, 4.0f) << "a cell of 0 is missing, so it is not the minimum";
    EXPECT_EQ(maxValue, 9.0f);
}

TEST(FloatGrid, ExtraBytesAfterTheGridAreIgnored) {
    TempDir dir;
    std::vector<uint8_t> cells = FloatCells(kTwelve);
    // Five more bytes make 53, not even a whole number of cells. A longer file is accepted,
    // whereas one byte fewer than 48 is refused.
    cells.insert(cells.end(), {1, 2, 3, 4, 5});
    const GridRead read = ReadGrid(WriteFloatGrid(dir.path(), "grid", kWorkedHeader, cells));
    ASSERT_EQ(read.status, ReadStatus::kOk);
    EXPECT_EQ(read.values, kTwelve);
}

// Describes the files on disk as well as the expected status. A null header and a size of SIZE_MAX
// leave that file out, which differs from an empty file of 0 bytes.
struct RefusalCase {
    const char* name;
    const char* header;     // null: no header file
    std::size_t dataBytes;  // SIZE_MAX: no data file
    ReadStatus status;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class FloatGridRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FloatGridRefusal, GivesNoLayerAndLeavesNoHeap) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    if (c.header) WriteText(dir.File("grid.hdr"), c.header);
    // The files are written separately here because either of them may be absent. The data bytes
    // are all zero; only their number matters.
    if (c.dataBytes != SIZE_MAX) WriteFile(dir.File("grid.flt"), std::vector<uint8_t>(c.dataBytes));
    const std::string path = dir.File("grid.flt");
    // The direct call shows the reason for the refusal; the public call below shows only a null
    // handle.
    EXPECT_EQ(ReadGrid(path).status, c.status);

    // Counted after ReadGrid has discarded its own layer, so a difference can come only from
    // OpenDataLayer, which must give back the heap of a layer it could not fill.
    const int64_t heapsBefore = LiveHeapCount();
    EXPECT_EQ(OpenDataLayer(path.c_str()), nullptr);
    EXPECT_EQ(LiveHeapCount(), heapsBefore);
}

// The usual 48 bytes are exactly 4 * 3 cells of 4 bytes, so a case with that size fails for its
// header. 4294967300 is 2^32 + 4: cut to 32 bits it would pass for 4 and match the file. A grid of
// 100000 by 100000 needs 40,000,000,000 bytes; that is not too large in itself, so it is reported
// as corrupt against a file of 48.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatGridRefusal,
    ::testing::Values(
        RefusalCase{"NoHeader", nullptr, 48, ReadStatus::kCannotOpen},
        RefusalCase{"NoDataFile", kWorkedHeader, SIZE_MAX, ReadStatus::kCannotOpen},
        RefusalCase{"NoNcols", "nrows 3\ncellsize 10\n", 48, ReadStatus::kCorrupt},
        RefusalCase{"NoNrows", "ncols 4\n", 48, ReadStatus::kCorrupt},
        RefusalCase{"ZeroNcols", "ncols 0\nnrows 3\n", 48, ReadStatus::kCorrupt},
        RefusalCase{"ZeroNrows", "ncols 4\nnrows 0\n", 48, ReadStatus::kCorrupt},
        RefusalCase{"NegativeNcols", "ncols -4\nnrows 3\n", 48, ReadStatus::kCorrupt},
        RefusalCase{"NegativeNrows", "ncols 4\nnrows -3\n", 48, ReadStatus::kCorrupt},
        RefusalCase{"NcolsNotANumber", "ncols four\nnrows 3\n", 48, ReadStatus::kCorrupt},
        RefusalCase{"NcolsOnlyInUpperCase", "NCOLS 4\nnrows 3\n", 48, ReadStatus::kCorrupt},
        RefusalCase{"SizeBeyond32Bits", "ncols 4294967300\nnrows 3\n", 48, ReadStatus::kTooLarge},
        RefusalCase{"GridBeyondAnyAllocation", "ncols 2147483647\nnrows 2147483647\n", 48,
                    ReadStatus::kTooLarge},
        RefusalCase{"DataFileOneByteShort", kWorkedHeader, 47, ReadStatus::kCorrupt},
        RefusalCase{"DataFileEmpty", kWorkedHeader, 0, ReadStatus::kCorrupt},
        RefusalCase{"HugeGridSmallFile", "ncols 100000\nnrows 100000\n", 48, ReadStatus::kCorrupt}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the ending changes: the folder and the case of the name stay, so A.FLT looks for A.hdr and
// not a.hdr.
TEST(FloatGridHeaderPath, ReplacesTheEndingInLowerCase) {
    EXPECT_EQ(FloatGridHeaderPath("dir/a.flt"), "dir/a.hdr");
    EXPECT_EQ(FloatGridHeaderPath("dir/A.FLT"), "dir/A.hdr");
    EXPECT_EQ(FloatGridHeaderPath("x.Flt"), "x.hdr");
}

}  // namespace
}  // namespace tessella::test
