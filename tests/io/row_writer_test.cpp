// The streaming row writer through the public calls: the text of the ASCII
// grid byte for byte, raw rows, the DEFLATE GeoTIFF, the calling order, and
// GDAL's own readers agreeing with what was written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/gdal_readback.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// Writes small grids through the streaming calls and reads the files back as text, as bytes or
// through GDAL. The writer holds one save at a time without a handle, so a test follows the order
// start, rows, completion, and a new start finishes the save before it. Kind 1 gives raw cells and
// kind 2 an ASCII grid, both appended in call order; other kinds give a GeoTIFF, where the row
// index places the cells. Later tests leave that order on purpose, use bad targets or a full
// device, and check what is reported and what stays on disk.
const double kWorkedTransform[6] = {100, 10, 0, 230, 0, -10};

// Goes through the raw bytes, so line ends and trailing characters are compared exactly as
// written.
std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Every test ends with the writer closed, whatever it left open.
class RowWriterTest : public ::testing::Test {
  protected:
    // Closes a save that a failed ASSERT left open, before dir is destroyed; with nothing open the
    // call does no harm.
    void TearDown() override { LayerSaveComplete(); }
    TempDir dir;
};

TEST_F(RowWriterTest, AsciiGridWorkedExampleByteForByte) {
    const std::string path = dir.File("grid.asc");
    // The header names the lower left corner while the transform holds the top: 230 - 2 rows * 10
    // gives yllcorner 210.
    ASSERT_TRUE(LayerStartFloatSave(2, path.c_str(), "", kWorkedTransform, 3, 2, -9999.0f));
    // In float rows 255 is an ordinary value and -9999 prints like any other number, with six
    // decimals.
    const float top[3] = {1.5f, -9999.0f, 255.0f};
    const float bottom[3] = {0.0f, -2.25f, 1e7f};
    LayerSaveAddFloatRow(0, 3, top);
    LayerSaveAddFloatRow(1, 3, bottom);
    LayerSaveComplete();
    EXPECT_EQ(ReadText(path),
              "ncols          3\n"
              "nrows          2\n"
              "xllcorner      100.000000\n"
              "yllcorner      210.000000\n"
              "cellsize       10.000000\n"
              "NODATA_value   -9999.000000\n"
              "1.500000 -9999.000000 255.000000\n"
              "0.000000 -2.250000 10000000.000000\n");
}

TEST_F(RowWriterTest, AsciiGridIntegerRowsWrite255AsMissing) {
    const std::string path = dir.File("classes.asc");
    // Three rows of 10 below 230 put yllcorner at 200.
    ASSERT_TRUE(LayerStartClassifiedSave(2, path.c_str(), nullptr, kWorkedTransform, 3, 3, -9999));
    const int32_t codes[3] = {1, 255, 3};
    // Neighbours of the special code: -255 and 256 must print unchanged, so only an exact 255
    // counts as missing.
    const int32_t others[3] = {-255, 256, 0};
    LayerSaveAddIntRow(0, 3, codes);
    LayerSaveAddIntRow(1, 3, others);
    LayerSaveAddIntRow(2, 0, codes);  // no cells: an empty line
    // The row without cells counts towards the three declared rows; without it the completion
    // would fail for a missing row.
    LayerSaveComplete();
    EXPECT_EQ(ReadText(path),
              "ncols          3\n"
              "nrows          3\n"
              "xllcorner      100.000000\n"
              "yllcorner      200.000000\n"
              "cellsize       10.000000\n"
              "NODATA_value   -9999.000000\n"
              "1 -9999 3\n"
              "-255 256 0\n"
              "\n");
}

TEST_F(RowWriterTest, TheRowCallNotTheStartDecidesHowCellsPrint) {
    const std::string path = dir.File("mixed.asc");
    // A classified start followed by a float row, with a declared no-data value of 0 to tell it
    // apart from the -9999 printed for code 255.
    ASSERT_TRUE(LayerStartClassifiedSave(2, path.c_str(), "", kWorkedTransform, 2, 2, 0));
    const float values[2] = {255.0f, 0.5f};
    const int32_t codes[2] = {255, 7};
    LayerSaveAddFloatRow(0, 2, values);
    LayerSaveAddIntRow(1, 2, codes);
    LayerSaveComplete();
    const std::string text = ReadText(path);
    // 255 stays 255.000000 in the float row but becomes -9999 in the integer row, although the
    // header declares 0: the replacement does not follow the declared value.
    EXPECT_NE(text.find("NODATA_value   0.000000\n255.000000 0.500000\n-9999 7\n"),
              std::string::npos)
        << text;
}

TEST_F(RowWriterTest, RawRowsAreExactlyTheCellBytes) {
    // NaN and negative zero are why the check compares bytes: NaN is unequal to itself, and -0.0
    // equals 0.0.
    const float floats[2][4] = {{1, 2, 3, 4}, {-9999, NAN, 0.5f, -0.0f}};
    // Code 255 must pass through untouched here, unlike in the ASCII grid, and 1 << 30 shows that
    // the full 32 bits are kept.
    const int32_t ints[2][4] = {{1, 255, -1, 7}, {0, 1 << 30, -9999, 3}};
    const std::string floatPath = dir.File("rows.flt");
    ASSERT_TRUE(LayerStartFloatSave(1, floatPath.c_str(), nullptr, nullptr, 4, 2, 0));
    LayerSaveAddFloatRow(0, 4, floats[0]);
    LayerSaveAddFloatRow(1, 4, floats[1]);
    LayerSaveComplete();
    const std::string intPath = dir.File("rows.raw");
    ASSERT_TRUE(LayerStartClassifiedSave(1, intPath.c_str(), nullptr, nullptr, 4, 2, 0));
    LayerSaveAddIntRow(0, 4, ints[0]);
    LayerSaveAddIntRow(1, 4, ints[1]);
    LayerSaveComplete();

    const std::vector<uint8_t> floatBytes = ReadFile(floatPath);
    // Two rows of four 4-byte cells make 32 bytes; the ASSERT also keeps memcmp from reading past
    // a shorter buffer.
    ASSERT_EQ(floatBytes.size(), 32u);
    EXPECT_EQ(std::memcmp(floatBytes.data(), floats, 32), 0);
    const std::vector<uint8_t> intBytes = ReadFile(intPath);
    ASSERT_EQ(intBytes.size(), 32u);
    EXPECT_EQ(std::memcmp(intBytes.data(), ints, 32), 0);
}

TEST_F(RowWriterTest, FileKindsAppendRowsInCallOrder) {
    const float five[2] = {5, 5};
    const float zero[2] = {0, 0};
    const std::string raw = dir.File("order.raw");
    ASSERT_TRUE(LayerStartFloatSave(1, raw.c_str(), nullptr, nullptr, 2, 2, 0));
    // Row 5 lies outside the two declared rows, yet the raw and ASCII kinds accept it: they count
    // rows and ignore the index.
    LayerSaveAddFloatRow(5, 2, five);
    LayerSaveAddFloatRow(0, 2, zero);
    LayerSaveComplete();
    const std::vector<uint8_t> bytes = ReadFile(raw);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), five, 8), 0) << "row 5 was handed over first";
    // The second row starts at byte 8, after two 4-byte cells.
    EXPECT_EQ(std::memcmp(bytes.data() + 8, zero, 8), 0);

    const std::string asc = dir.File("order.asc");
    ASSERT_TRUE(LayerStartFloatSave(2, asc.c_str(), nullptr, kWorkedTransform, 2, 2, 0));
    LayerSaveAddFloatRow(5, 2, five);
    LayerSaveAddFloatRow(0, 2, zero);
    LayerSaveComplete();
    const std::string text = ReadText(asc);
    // The leading newline anchors the match at the start of a line, so the two rows must follow
    // each other directly.
    EXPECT_NE(text.find("\n5.000000 5.000000\n0.000000 0.000000\n"), std::string::npos) << text;
}

TEST_F(RowWriterTest, ClassifiedGeoTiffIsInt16DeflateAndDoneOnlyByComplete) {
    const std::string path = dir.File("classes.tif");
    const std::string wkt = UtmWkt(33);
    const double transform[6] = {500000, 30, 0, 4650000, 0, -30};
    ASSERT_TRUE(LayerStartClassifiedSave(0, path.c_str(), wkt.c_str(), transform, 3, 2, -9999));
    const int32_t bottom[3] = {4, 255, -9999};
    // 300 does not fit in eight bits, so it would expose a band stored as bytes.
    const int32_t top[3] = {1, 2, 300};
    LayerSaveAddIntRow(1, 3, bottom);  // GeoTIFF rows land where they belong
    LayerSaveAddIntRow(0, 3, top);
    const std::vector<double> expected = {1, 2, 300, 4, 255, -9999};
    const GdalRaster before = ReadWithGdal(path, "GTiff");
    // Passes when the file cannot be opened or does not yet hold all values; it fails only if the
    // complete raster is readable before the completion.
    EXPECT_FALSE(before.opened && before.values == expected)
        << "the GeoTIFF is finished only by the completion";

    LayerSaveComplete();
    const GdalRaster raster = ReadWithGdal(path, "GTiff");
    ASSERT_TRUE(raster.opened);
    // The int32_t codes are stored in a 16-bit band, so this format holds codes from -32768 to
    // 32767.
    EXPECT_EQ(raster.type, GDT_Int16);
    EXPECT_EQ(raster.compression, "DEFLATE");
    EXPECT_EQ(raster.width, 3);
    EXPECT_EQ(raster.height, 2);
    EXPECT_TRUE(raster.hasNoData);
    EXPECT_EQ(raster.noData, -9999.0);
    EXPECT_EQ(raster.geoTransform, std::vector<double>(transform, transform + 6));
    EXPECT_NE(raster.projectionWkt.find("UTM zone 33N"), std::string::npos);
    // The bottom row was handed over first, yet the values read top row first, so the row index
    // decided the position.
    EXPECT_EQ(raster.values, expected);
}

TEST_F(RowWriterTest, FloatGeoTiffIsFloat32DeflateWithoutProjectionWhenEmpty) {
    const std::string path = dir.File("values.tif");
    // Kind 7 is neither raw nor ASCII and so selects GeoTIFF.
    ASSERT_TRUE(LayerStartFloatSave(7, path.c_str(), "", kWorkedTransform, 2, 2, -9999.0f));
    const float rows[2][2] = {{0.25f, -9999.0f}, {1e-3f, 42.0f}};
    LayerSaveAddFloatRow(0, 2, rows[0]);
    LayerSaveAddFloatRow(1, 2, rows[1]);
    LayerSaveComplete();
    const GdalRaster raster = ReadWithGdal(path, "GTiff");
    ASSERT_TRUE(raster.opened);
    EXPECT_EQ(raster.type, GDT_Float32);
    EXPECT_EQ(raster.compression, "DEFLATE");
    EXPECT_EQ(raster.noData, -9999.0);
    EXPECT_EQ(raster.projectionWkt, "");
    EXPECT_EQ(raster.geoTransform, std::vector<double>(kWorkedTransform, kWorkedTransform + 6));
    // The float literals matter: 1e-3f widened to double differs from 0.001, and the comparison is
    // exact.
    EXPECT_EQ(raster.values, (std::vector<double>{0.25f, -9999.0f, 1e-3f, 42.0f}));
}

// Adds the kind as a parameter and keeps the base fixture's folder and closing TearDown.
class RowWriterKind : public RowWriterTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(RowWriterKind, EveryOtherKindSelectsGeoTiff) {
    // The neutral extension shows that the kind, not the file name, selects the format.
    const std::string path = dir.File("grid.out");
    ASSERT_TRUE(LayerStartFloatSave(GetParam(), path.c_str(), nullptr, kWorkedTransform, 2, 1, 0));
    const float row[2] = {3, 4};
    LayerSaveAddFloatRow(0, 2, row);
    LayerSaveComplete();
    const GdalRaster raster = ReadWithGdal(path, "GTiff");
    ASSERT_TRUE(raster.opened) << "kind " << GetParam();
    EXPECT_EQ(raster.values, (std::vector<double>{3, 4}));
}

// Covers 0, the first number above the file kinds, a negative one and a large one.
INSTANTIATE_TEST_SUITE_P(Kinds, RowWriterKind, ::testing::Values(0, 3, -1, 1000));

TEST_F(RowWriterTest, AStartCompletesTheSaveStillOpen) {
    const std::string first = dir.File("first.tif");
    ASSERT_TRUE(LayerStartFloatSave(0, first.c_str(), nullptr, kWorkedTransform, 2, 1, 0));
    const float row[2] = {8, 9};
    LayerSaveAddFloatRow(0, 2, row);
    const std::string second = dir.File("second.asc");
    // There is no completion before this start, so the start must finish first.tif, which is read
    // back next while second.asc is still open.
    ASSERT_TRUE(LayerStartFloatSave(2, second.c_str(), nullptr, kWorkedTransform, 2, 1, 0));
    const GdalRaster raster = ReadWithGdal(first, "GTiff");
    ASSERT_TRUE(raster.opened) << "the first save was finished by the second start";
    EXPECT_EQ(raster.values, (std::vector<double>{8, 9}));

    LayerSaveAddFloatRow(0, 2, row);
    const std::string third = dir.File("third.raw");
    ASSERT_TRUE(LayerStartFloatSave(1, third.c_str(), nullptr, nullptr, 2, 1, 0));
    EXPECT_NE(ReadText(second).find("\n8.000000 9.000000\n"), std::string::npos)
        << "the text save was flushed and closed by the third start";
    LayerSaveAddFloatRow(0, 2, row);
    LayerSaveComplete();
    EXPECT_EQ(ReadFile(third).size(), 8u);
    // The text must end right after its first "9.000000" line, whose length with the newline is 9;
    // a row misdirected from the third save would make it longer.
    EXPECT_EQ(ReadText(second).size(), ReadText(second).find("9.000000\n") + 9)
        << "nothing went to the closed save";
}

// Refused rows are not rows: the file kinds then lack the row they declared
// and fail at the completion, and a GeoTIFF row never written holds the
// no-data value.
TEST_F(RowWriterTest, NegativeCountAndMissingCellsWriteNothing) {
    const std::string raw = dir.File("rows.raw");
    ASSERT_TRUE(LayerStartFloatSave(1, raw.c_str(), nullptr, nullptr, 2, 1, 0));
    const float row[2] = {1, 2};
    const int32_t codes[2] = {1, 2};
    // Each refusal is tried in turn: a negative count from either row call, then null cells with a
    // valid count.
    LayerSaveAddFloatRow(0, -1, row);
    LayerSaveAddIntRow(0, -2, codes);
    LayerSaveAddFloatRow(0, 2, nullptr);
    LayerSaveComplete();
    EXPECT_EQ(std::string(GetLastFailure()),
              "only 0 of the 1 rows declared were written to '" + raw + "'");
    // The failed completion must not leave a partial file at the target.
    EXPECT_FALSE(std::filesystem::exists(raw));

    const std::string asc = dir.File("rows.asc");
    ASSERT_TRUE(LayerStartFloatSave(2, asc.c_str(), nullptr, kWorkedTransform, 2, 1, 0));
    LayerSaveAddFloatRow(0, -1, row);
    // INT32_MIN is the extreme count, whose negation does not fit in an int32_t.
    LayerSaveAddIntRow(0, INT32_MIN, codes);
    LayerSaveComplete();
    EXPECT_NE(std::string(GetLastFailure()).find("only 0 of the 1 rows"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(asc));

    const std::string tif = dir.File("rows.tif");
    // A no-data value of 5 tells unwritten cells apart from cells that are merely zero.
    ASSERT_TRUE(LayerStartFloatSave(0, tif.c_str(), nullptr, kWorkedTransform, 2, 1, 5));
    LayerSaveAddFloatRow(0, -1, row);
    LayerSaveComplete();
    // Unlike the file kinds, a GeoTIFF completes without error when a declared row was never
    // written.
    EXPECT_STREQ(GetLastFailure(), "");
    const GdalRaster raster = ReadWithGdal(tif, "GTiff");
    ASSERT_TRUE(raster.opened);
    EXPECT_EQ(raster.values, (std::vector<double>{5, 5}));
}

TEST_F(RowWriterTest, RowsWithoutAnOpenSaveWriteNothing) {
    const float row[2] = {1, 2};
    const int32_t codes[2] = {1, 2};
    LayerSaveAddFloatRow(0, 2, row);  // never started
    LayerSaveAddIntRow(0, 2, codes);
    LayerSaveComplete();
    LayerSaveComplete();  // completing twice is harmless

    const std::string raw = dir.File("done.raw");
    ASSERT_TRUE(LayerStartFloatSave(1, raw.c_str(), nullptr, nullptr, 2, 1, 0));
    LayerSaveAddFloatRow(0, 2, row);
    LayerSaveComplete();
    LayerSaveAddFloatRow(0, 2, row);  // after completion
    LayerSaveAddIntRow(0, 2, codes);
    // Still one row of 8 bytes, so the rows sent after the completion did not reach the finished
    // file.
    EXPECT_EQ(ReadFile(raw).size(), 8u);

    // A start that failed leaves nothing open for the rows either.
    const std::string missing = dir.File("no/such/folder/x.raw");
    EXPECT_FALSE(LayerStartFloatSave(1, missing.c_str(), nullptr, nullptr, 2, 1, 0));
    LayerSaveAddFloatRow(0, 2, row);
    LayerSaveComplete();
    // done.raw was the last good save, so its unchanged size shows that rows after a failed start
    // do not fall back to it.
    EXPECT_EQ(ReadFile(raw).size(), 8u);
}

// The path is a function because it depends on the test's temporary folder, which does not exist
// yet when the cases are listed.
struct BadTargetCase {
    const char* name;
    std::string (*path)(const TempDir&);
};

void PrintTo(const BadTargetCase& c, std::ostream* os) {
    *os << c.name;
}

std::string MissingFolder(const TempDir& dir) {
    return dir.File("missing/grid.out");
}
// Creates the plain file as a side effect, so that the path then uses a file where a folder is
// needed.
std::string FileAsFolder(const TempDir& dir) {
    WriteText(dir.File("plain.txt"), "not a folder");
    return dir.File("plain.txt/grid.out");
}
// Even root cannot create files in a process folder of /proc.
std::string UnwritableFolder(const TempDir&) {
    return "/proc/self/grid.out";
}
std::string EmptyPath(const TempDir&) {
    return "";
}

class RowWriterBadTarget : public RowWriterTest,
                           public ::testing::WithParamInterface<BadTargetCase> {};

TEST_P(RowWriterBadTarget, StartFailsForEveryKind) {
    // Evaluated once, after the fixture has made dir, and reused for the three kinds.
    const std::string path = GetParam().path(dir);
    for (int32_t kind : {1, 2, 0}) {
        EXPECT_FALSE(LayerStartFloatSave(kind, path.c_str(), nullptr, kWorkedTransform, 2, 1, 0))
            << "float save, kind " << kind;
        EXPECT_FALSE(
            LayerStartClassifiedSave(kind, path.c_str(), nullptr, kWorkedTransform, 2, 1, 0))
            << "classified save, kind " << kind;
        const float row[2] = {1, 2};
        // A caller that ignores the failed start may still send rows and complete; neither call
        // may crash or spoil the next start.
        LayerSaveAddFloatRow(0, 2, row);
        LayerSaveComplete();
    }
    // A null path must be refused as well, whatever case is running.
    EXPECT_FALSE(LayerStartFloatSave(1, nullptr, nullptr, nullptr, 2, 1, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, RowWriterBadTarget,
                         ::testing::Values(BadTargetCase{"MissingFolder", MissingFolder},
                                           BadTargetCase{"FileAsFolder", FileAsFolder},
                                           BadTargetCase{"UnwritableFolder", UnwritableFolder},
                                           BadTargetCase{"EmptyPath", EmptyPath}),
                         [](const auto& info) { return std::string(info.param.name); });

// The row calls have no result: a failing device breaks the save, and
// every later call, the completion included, says why.
TEST_F(RowWriterTest, AFullDeviceBreaksTheSaveAndSaysWhy) {
    // A raw row is 1024 * 4 = 4096 bytes, so 64 rows make 256 KiB, enough for writes to reach the
    // device before the completion.
    std::vector<float> row(1024, 1.0f);
    for (int32_t kind : {1, 2}) {
        // On Linux /dev/full opens normally and fails writes with "no space left", so the start
        // succeeds and the rows meet the error.
        ASSERT_TRUE(LayerStartFloatSave(kind, "/dev/full", nullptr, kWorkedTransform, 1024, 64, 0))
            << "kind " << kind;
        int32_t firstFailure = -1;
        for (int32_t r = 0; r < 64; ++r) {
            LayerSaveAddFloatRow(r, 1024, row.data());
            // Buffering may let early rows succeed, so the first failing row is recorded rather
            // than assumed; from that row on the same reason must come back at every call.
            if (firstFailure < 0 && *GetLastFailure()) firstFailure = r;
            if (firstFailure >= 0) {
                EXPECT_STREQ(GetLastFailure(), "disk full while writing '/dev/full'")
                    << "kind " << kind << ", row " << r;
            }
        }
        EXPECT_GE(firstFailure, 0) << "kind " << kind;
        LayerSaveComplete();
        EXPECT_STREQ(GetLastFailure(), "disk full while writing '/dev/full'") << "kind " << kind;
        // The first completion reports the broken save and ends it, so a second one finds nothing
        // open and clears the reason.
        LayerSaveComplete();
        EXPECT_STREQ(GetLastFailure(), "") << "the broken save is over";
    }
}

TEST_F(RowWriterTest, GdalReadsTheAsciiGridWithTheSameValues) {
    const std::string path = dir.File("grid.asc");
    // The cell size and the values are exact in binary and need at most six decimals, so the text
    // loses nothing and the comparisons can be exact.
    const double transform[6] = {-120.5, 0.25, 0, 45.75, 0, -0.25};
    ASSERT_TRUE(LayerStartFloatSave(2, path.c_str(), nullptr, transform, 3, 2, -9999.0f));
    const float rows[2][3] = {{1.5f, -9999.0f, 0.125f}, {-7.25f, 1000.0f, 3.0f}};
    LayerSaveAddFloatRow(0, 3, rows[0]);
    LayerSaveAddFloatRow(1, 3, rows[1]);
    LayerSaveComplete();
    const GdalRaster raster = ReadWithGdal(path, "AAIGrid");
    ASSERT_TRUE(raster.opened);
    EXPECT_EQ(raster.width, 3);
    EXPECT_EQ(raster.height, 2);
    // The file stores the lower corner, 45.75 - 2 * 0.25 = 45.25, from which GDAL works back to
    // the top edge of 45.75.
    EXPECT_EQ(raster.geoTransform, std::vector<double>(transform, transform + 6));
    EXPECT_EQ(raster.noData, -9999.0);
    EXPECT_EQ(raster.values, (std::vector<double>{1.5, -9999, 0.125, -7.25, 1000, 3}));
}

TEST_F(RowWriterTest, GdalReadsRawRowsWithAHeaderAsEhdr) {
    const std::string path = dir.File("grid.flt");
    // Raw output carries no georeference, so the transform may be null; the header written below
    // supplies it.
    ASSERT_TRUE(LayerStartFloatSave(1, path.c_str(), nullptr, nullptr, 3, 2, 0));
    const float rows[2][3] = {{1.5f, -9999.0f, 0.125f}, {-7.25f, 1000.0f, 3.0f}};
    LayerSaveAddFloatRow(0, 3, rows[0]);
    LayerSaveAddFloatRow(1, 3, rows[1]);
    LayerSaveComplete();
    // Written by the test, with LSBFIRST to match cell bytes that the writer copies as they lie in
    // memory on a little-endian machine.
    WriteText(dir.File("grid.hdr"),
              "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\n"
              "NODATA_value -9999\nbyteorder LSBFIRST\n");
    const std::vector<double> expected = {1.5, -9999, 0.125, -7.25, 1000, 3};
    const GdalRaster raster = ReadWithGdal(path, "EHdr");
    ASSERT_TRUE(raster.opened);
    EXPECT_EQ(raster.type, GDT_Float32);
    // The header gives the lower edge as 200, so the top is 200 + 2 rows * 10 = 220.
    EXPECT_EQ(raster.geoTransform, (std::vector<double>{100, 10, 0, 220, 0, -10}));
    EXPECT_EQ(raster.values, expected);

    // Opens the same pair of files through the library's own reader, which must agree with GDAL.
    Handle handle(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(handle);
    const std::vector<float> values = ReadAllValues(handle.get());
    // Widening to double is exact, so the float values can be compared with the same expected
    // list.
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()), expected);
}

}  // namespace
}  // namespace tessella::test
