// Saving a layer as GeoTIFF: what GDAL reads back from both images, and the
// failures that must leave an earlier file exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/geotiff_export.h"
#include "support/fixtures.h"
#include "support/gdal_readback.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// Small rasters are written to a temporary folder, opened as layers, saved with SaveLayer and read
// back through GDAL, so the check does not rest on the engine's own reader. The last argument of
// SaveLayer picks the image: 1 for Float32 values, 0 for byte bins. In the Float32 image missing
// cells are marked with -128, unless a valid cell holds -128; then the layer's own no-data value
// stays. The failure tests expect false and no new file, and on a full disk the earlier file with
// its old content.
const std::vector<double> kTransform = {500000, 30, 0, 4650000, 0, -30};

// A 5-wide layer (bin stride 8), so that a row taken with the stride instead
// of the width would shift every later row.
Handle OpenFiveByThree(const TempDir& dir, GDALDataType type, const std::vector<double>& values,
                       bool classified, const std::string& wkt) {
    // The fixture's no-data value is left unset, so a -9999 among the cells is ordinary data.
    // Cells run row by row, and an empty wkt gives a source without a projection.
    RasterFixture fixture;
    fixture.width = 5;
    fixture.height = 3;
    fixture.type = type;
    fixture.values = values;
    fixture.geoTransform = kTransform;
    fixture.projectionWkt = wkt;
    const std::string path = WriteRaster(dir.File("source.tif"), fixture);
    // The opener decides what the layer holds: OpenClassifiedLayer keeps bins without a value
    // grid, OpenDataLayer keeps float values.
    return Handle(classified ? OpenClassifiedLayer(path.c_str()) : OpenDataLayer(path.c_str()));
}

// directory_iterator gives entries in no fixed order, so the names are sorted before a test
// compares them with a literal list.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SaveLayer, Float32KeepsEveryValueGeoreferenceAndBandNoData) {
    TempDir dir;
    const std::vector<double> values = {1.5, -9999, NAN, 7,    -3.25, 0, 1e6,  2,
                                        3,   4,     5,   -128, 8.5,   9, -1e-3};
    const std::string wkt = UtmWkt(33);
    Handle layer = OpenFiveByThree(dir, GDT_Float32, values, false, wkt);
    ASSERT_TRUE(layer);
    const std::string out = dir.File("values.tif");
    ASSERT_TRUE(SaveLayer(layer.get(), out.c_str(), 1));

    const GdalRaster raster = ReadWithGdal(out, "GTiff");
    ASSERT_TRUE(raster.opened);
    EXPECT_EQ(raster.type, GDT_Float32);
    EXPECT_EQ(raster.bands, 1);
    EXPECT_EQ(raster.width, 5);
    EXPECT_EQ(raster.height, 3);
    EXPECT_TRUE(raster.hasNoData);
    // The layer declares no no-data value (-1e10) and holds a real -128, so
    // -128 cannot mark missing cells: the band takes the layer's own value.
    EXPECT_EQ(raster.noData, double(-1e10f));
    EXPECT_EQ(raster.geoTransform, kTransform);
    EXPECT_NE(raster.projectionWkt.find("UTM zone 33N"), std::string::npos);
    // A wrong cell count ends the test here, because the loop below indexes both vectors by the
    // same i.
    ASSERT_EQ(raster.values.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // NaN compares unequal even to itself, so it needs its own branch. Other cells are
        // compared after a trip through float: -1e-3 has no exact float form, and the raw double
        // would not match what a Float32 band returns.
        if (std::isnan(values[i]))
            EXPECT_TRUE(std::isnan(raster.values[i])) << "cell " << i;
        else
            EXPECT_EQ(raster.values[i], double(static_cast<float>(values[i]))) << "cell " << i;
    }
}

// Which cells of a raster GDAL leaves out of its statistics: those equal to
// the band no-data value, and NaN.
std::vector<bool> MissingByBand(const std::vector<double>& values, bool hasNoData, double noData) {
    // NaN is tested apart from the band value, since v == noData is false for NaN even when noData
    // is NaN. With noData -9999, the cells {-128, -9999, 3, NaN, 4} give {false, true, false,
    // true, false}.
    std::vector<bool> missing;
    for (double v : values)
        missing.push_back(std::isnan(v) || (hasNoData && v == noData));
    return missing;
}

// One row of five cells before and after a save. values and noData describe the source band;
// written and bandNoData are what GDAL must find in the saved file.
struct MissingCellCase {
    // Becomes the suffix of the test name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    GDALDataType type;
    std::optional<double> noData;  // the source band's
    std::vector<double> values;
    double bandNoData;            // of the saved file
    std::vector<double> written;  // the saved cells
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const MissingCellCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveLayerMissingCells : public ::testing::TestWithParam<MissingCellCase> {};

// The saved file reopens, in GDAL and in the engine, with the layer's
// missing cells missing and every other cell as it was.
TEST_P(SaveLayerMissingCells, StayMissingInGdalAndTheEngine) {
    const MissingCellCase& c = GetParam();
    TempDir dir;
    RasterFixture fixture;
    fixture.width = 5;
    fixture.height = 1;
    fixture.type = c.type;
    fixture.values = c.values;
    fixture.noData = c.noData;
    fixture.geoTransform = kTransform;
    const std::string source = WriteRaster(dir.File("source.tif"), fixture);
    Handle layer(OpenDataLayer(source.c_str()));
    ASSERT_TRUE(layer);
    const std::string out = dir.File("out.tif");
    ASSERT_TRUE(SaveLayer(layer.get(), out.c_str(), 1));

    const GdalRaster raster = ReadWithGdal(out, "GTiff");
    ASSERT_TRUE(raster.opened);
    // Without a declared value the comparison of raster.noData below would say nothing about the
    // file.
    ASSERT_TRUE(raster.hasNoData);
    if (std::isnan(c.bandNoData))
        EXPECT_TRUE(std::isnan(raster.noData));
    else
        EXPECT_EQ(raster.noData, c.bandNoData);
    ASSERT_EQ(raster.values.size(), c.written.size());
    for (std::size_t i = 0; i < c.written.size(); ++i) {
        if (std::isnan(c.written[i]))
            EXPECT_TRUE(std::isnan(raster.values[i])) << "cell " << i;
        else
            EXPECT_EQ(raster.values[i], c.written[i]) << "cell " << i;
    }
    // Each file is judged by its own band value, so the masks can agree while the stored numbers
    // differ. In Int16Dem, cells 1 and 4 hold -32768 in the source and -128 in the saved file, and
    // both masks mark exactly those two.
    const GdalRaster original = ReadWithGdal(source, "GTiff");
    EXPECT_EQ(MissingByBand(raster.values, raster.hasNoData, raster.noData),
              MissingByBand(original.values, original.hasNoData, original.noData));

    // The engine sees the same valid cells in both files.
    Handle again(OpenDataLayer(out.c_str()));
    ASSERT_TRUE(again);
    // The engine reports a missing cell as NaN whatever number marks it in the file, so before and
    // after can be compared directly although the two files may use different no-data values.
    for (int32_t j = 0; j < 5; ++j) {
        const float before = LayerGetPointDataXY(layer.get(), j, 0);
        const float after = LayerGetPointDataXY(again.get(), j, 0);
        if (std::isnan(before))
            EXPECT_TRUE(std::isnan(after)) << "cell " << j;
        else
            EXPECT_EQ(after, before) << "cell " << j;
    }
}

const double kNaN = std::nan("");

// The cases pair up around one choice. With no valid -128 in the row, no-data cells are rewritten
// as -128 and the band declares -128, even for NaN no-data where no cell then holds it. With a
// valid -128, the layer's own value stays, be it -9999 or NaN. In NoDataMinus128 the first cell is
// itself missing, so -128 is no conflict there. NaN cells stay NaN throughout, and -9999 is plain
// data unless it is the declared value.
INSTANTIATE_TEST_SUITE_P(Cases, SaveLayerMissingCells,
                         ::testing::Values(MissingCellCase{"NoDataMinus9999",
                                                           GDT_Float32,
                                                           -9999,
                                                           {1, -9999, kNaN, 2.5, -9999},
                                                           -128,
                                                           {1, -128, kNaN, 2.5, -128}},
                                           MissingCellCase{"Int16Dem",
                                                           GDT_Int16,
                                                           -32768,
                                                           {348, -32768, 12, -9999, -32768},
                                                           -128,
                                                           {348, -128, 12, -9999, -128}},
                                           MissingCellCase{"ARealMinus128KeepsTheLayersNoData",
                                                           GDT_Float32,
                                                           -9999,
                                                           {-128, -9999, 3, kNaN, 4},
                                                           -9999,
                                                           {-128, -9999, 3, kNaN, 4}},
                                           MissingCellCase{"NoDataMinus128",
                                                           GDT_Float32,
                                                           -128,
                                                           {-128, -9999, 3, kNaN, 4},
                                                           -128,
                                                           {-128, -9999, 3, kNaN, 4}},
                                           MissingCellCase{"NaNNoData",
                                                           GDT_Float32,
                                                           kNaN,
                                                           {kNaN, 1, -9999, 2, 3},
                                                           -128,
                                                           {kNaN, 1, -9999, 2, 3}},
                                           MissingCellCase{"NaNNoDataWithARealMinus128",
                                                           GDT_Float32,
                                                           kNaN,
                                                           {kNaN, -128, 2, 3, 4},
                                                           kNaN,
                                                           {kNaN, -128, 2, 3, 4}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Saving a file onto itself, again and again, changes nothing after the
// first save.
TEST(SaveLayer, ConvertingAFileOntoItselfKeepsItsCells) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = 5;
    fixture.height = 1;
    fixture.type = GDT_Int16;
    // The last cell is a valid -128, so the saves must keep -32768 as the marker. Were -128 chosen
    // in round 0, cell 4 would read as missing in round 1.
    fixture.values = {348, -32768, 12, -9999, -128};
    fixture.noData = -32768;
    fixture.geoTransform = kTransform;
    const std::string path = WriteRaster(dir.File("dem.tif"), fixture);
    std::vector<uint8_t> previous;
    // Round 0 turns the Int16 source into a Float32 file, so its bytes have nothing to be compared
    // with. Rounds 1 and 2 read a file that SaveLayer wrote and must reproduce it byte for byte.
    for (int round = 0; round < 3; ++round) {
        Handle layer(OpenDataLayer(path.c_str()));
        ASSERT_TRUE(layer);
        EXPECT_TRUE(std::isnan(LayerGetPointDataXY(layer.get(), 1, 0))) << "round " << round;
        EXPECT_EQ(LayerGetPointDataXY(layer.get(), 0, 0), 348.0f) << "round " << round;
        EXPECT_EQ(LayerGetPointDataXY(layer.get(), 4, 0), -128.0f) << "round " << round;
        // The layer is still open on the very file being replaced; its handle is released only at
        // the end of the round.
        ASSERT_TRUE(SaveLayer(layer.get(), path.c_str(), 1));
        const std::vector<uint8_t> bytes = ReadFile(path);
        if (round > 0) {
            EXPECT_EQ(bytes, previous) << "round " << round;
        }
        previous = bytes;
    }
}

TEST(SaveLayer, ByteImageHoldsTheBinsWithBandNoData) {
    TempDir dir;
    // Rows are {0, 1, 2, 3, 255}, {9, 8, 7, 6, 5} and {4, 3, 2, 1, 254}. Taking row 1 from the
    // wrong offset would change its codes, so the whole-image comparison below notices it.
    const std::vector<double> codes = {0, 1, 2, 3, 255, 9, 8, 7, 6, 5, 4, 3, 2, 1, 254};
    Handle layer = OpenFiveByThree(dir, GDT_Byte, codes, true, "");
    ASSERT_TRUE(layer);
    const std::string out = dir.File("bins.tif");
    ASSERT_TRUE(SaveLayer(layer.get(), out.c_str(), 0));
    const GdalRaster raster = ReadWithGdal(out, "GTiff");
    ASSERT_TRUE(raster.opened);
    EXPECT_EQ(raster.type, GDT_Byte);
    // A byte cell ranges from 0 to 255 and cannot equal -128, so the declared value hides no bin
    // from GDAL. Codes 0 and 255 are written as they are here, unlike in the Float32 image.
    EXPECT_EQ(raster.noData, -128.0);
    EXPECT_EQ(raster.values, codes);
    EXPECT_EQ(raster.projectionWkt, "") << "no projection in, none out";
    EXPECT_TRUE(raster.hasGeoTransform);
    EXPECT_EQ(raster.geoTransform, kTransform);
}

TEST(SaveLayer, BinsOnlyLayerAsFloat32ScalesByTheClassCount) {
    TempDir dir;
    // Codes 6 and 10 lie above the class count of 5 on purpose: they are scaled like the rest, to
    // about 1.2 and 2.0, and not clamped to 1.
    const std::vector<double> codes = {0, 1, 2, 3, 4, 5, 255, 6, 10, 1, 2, 3, 4, 5, 0};
    Handle layer = OpenFiveByThree(dir, GDT_Byte, codes, true, "");
    ASSERT_TRUE(layer);
    const std::string out = dir.File("scaled.tif");
    ASSERT_TRUE(SaveLayer(layer.get(), out.c_str(), 1));
    const GdalRaster raster = ReadWithGdal(out, "GTiff");
    ASSERT_TRUE(raster.opened);
    EXPECT_EQ(raster.type, GDT_Float32);
    // The expected values multiply by the rounded reciprocal, as the export does. Dividing each
    // code by 5 could differ in the last bit, and the comparison below is exact.
    const float fifth = 1.0f / 5.0f;
    std::vector<double> expected;
    for (double code : codes)
        expected.push_back(code == 0 || code == 255 ? -128.0
                                                    : double(static_cast<float>(code) * fifth));
    EXPECT_EQ(raster.values, expected);
    // These two literals do not depend on the formula above: code 1 becomes 0.2 and code 5, the
    // highest class, becomes 1.
    EXPECT_EQ(raster.values[1], double(0.2f));
    EXPECT_EQ(raster.values[5], double(1.0f));
}

TEST(SaveLayer, BinsToFloatRowMultipliesByTheFloatReciprocal) {
    // 0 and 255 are the two codes for a missing cell and become -128. 254 is an ordinary code even
    // with three classes, giving 254 times a third, about 84.67.
    const uint8_t bins[6] = {0, 1, 2, 3, 255, 254};
    float out[6];
    BinsToFloatRow(bins, 6, 3, out);
    const float third = 1.0f / 3.0f;
    const float expected[6] = {-128.0f, third, 2.0f * third, 3.0f * third, -128.0f, 254.0f * third};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]) << "bin " << int(bins[i]);
}

TEST(SaveLayer, ReplacesAnEarlierFileOnlyWhenComplete) {
    TempDir dir;
    Handle layer = OpenFiveByThree(dir, GDT_Float32, std::vector<double>(15, 2.0), false, "");
    ASSERT_TRUE(layer);
    const std::string out = dir.File("out.tif");
    // Plain text is no valid TIFF, so the readback succeeds only if the content was replaced as a
    // whole.
    WriteText(out, "an earlier file");
    ASSERT_TRUE(SaveLayer(layer.get(), out.c_str(), 1));
    EXPECT_EQ(ReadWithGdal(out, "GTiff").values, std::vector<double>(15, 2.0));
    // The parentheses around the vector keep the preprocessor from splitting the macro argument at
    // the comma inside the braces.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"out.tif", "source.tif"}))
        << "no temporary file is left beside the target";
}

TEST(SaveLayer, NoLayerOrNoPathIsRefused) {
    TempDir dir;
    const std::string out = dir.File("out.tif");
    EXPECT_FALSE(SaveLayer(nullptr, out.c_str(), 1));
    // A handle that exists but holds no layer is a separate case from a null handle, and must be
    // refused before the layer is used.
    LayerHandle empty{};
    EXPECT_FALSE(SaveLayer(&empty, out.c_str(), 1));
    Handle layer = OpenFiveByThree(dir, GDT_Float32, {}, false, "");
    EXPECT_FALSE(SaveLayer(layer.get(), nullptr, 1));
    EXPECT_FALSE(SaveLayer(layer.get(), "", 1));
    EXPECT_FALSE(std::filesystem::exists(out));
}

struct FailingTargetCase {
    const char* name;
    // A function rather than a string, because the path depends on the temporary folder that
    // exists only once the test runs. It may also prepare that folder, as FileAsFolder does.
    std::string (*path)(const TempDir&);
};

void PrintTo(const FailingTargetCase& c, std::ostream* os) {
    *os << c.name;
}

// The parent folder is not created, and SaveLayer is expected not to create it either.
std::string MissingFolder(const TempDir& dir) {
    return dir.File("missing/out.tif");
}
std::string FileAsFolder(const TempDir& dir) {
    // With a regular file in the middle of the path, the system refuses to look up or create
    // anything beneath it.
    WriteText(dir.File("plain.txt"), "not a folder");
    return dir.File("plain.txt/out.tif");
}
// Tests run as root, which ignores permission bits; a process folder of
// /proc takes no new files from anyone.
std::string UnwritableFolder(const TempDir&) {
    return "/proc/self/out.tif";
}

class SaveLayerFailingTarget : public ::testing::TestWithParam<FailingTargetCase> {};

TEST_P(SaveLayerFailingTarget, ReturnsFalseForBothImages) {
    TempDir dir;
    Handle layer = OpenFiveByThree(dir, GDT_Float32, std::vector<double>(15, 1.0), false, "");
    ASSERT_TRUE(layer);
    // The path function runs once, so both images meet the same prepared target.
    const std::string out = GetParam().path(dir);
    EXPECT_FALSE(SaveLayer(layer.get(), out.c_str(), 1));
    EXPECT_FALSE(SaveLayer(layer.get(), out.c_str(), 0));
    // For a path that leads through a plain file, exists returns false rather than throwing, so
    // this check works for FileAsFolder too.
    EXPECT_FALSE(std::filesystem::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveLayerFailingTarget,
                         ::testing::Values(FailingTargetCase{"MissingFolder", MissingFolder},
                                           FailingTargetCase{"FileAsFolder", FileAsFolder},
                                           FailingTargetCase{"UnwritableFolder", UnwritableFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveLayer, FullDiskReturnsFalseAndKeepsTheEarlierFile) {
    // The source lives in its own folder, so it takes no room on the small disk and does not
    // appear in its listing.
    TempDir source;
    // 256 x 256 Float32 cells: 256 KiB uncompressed, four times the disk.
    RasterFixture fixture;
    fixture.width = 256;
    fixture.height = 256;
    for (int i = 0; i < 256 * 256; ++i)
        fixture.values.push_back(i * 0.5);
    // The input is written and opened before SmallDisk exists, because the fallback there is a
    // limit on file size that could also stop the source from being written.
    const std::string input = WriteRaster(source.File("big.tif"), fixture);
    Handle layer(OpenDataLayer(input.c_str()));
    ASSERT_TRUE(layer);

    SmallDisk disk(64 * 1024);
    const std::string out = disk.File("out.tif");
    // The earlier file has to be in place before Fill uses up the space, or there would be nothing
    // to preserve.
    WriteText(out, "an earlier file");
    disk.Fill();
    EXPECT_FALSE(SaveLayer(layer.get(), out.c_str(), 1))
        << (disk.mounted() ? "small tmpfs" : "file-size limit");
    const std::vector<uint8_t> kept = ReadFile(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier file");
    EXPECT_EQ(FolderEntries(disk.path()), std::vector<std::string>{"out.tif"})
        << "the temporary file was removed";
}

}  // namespace
}  // namespace tessella::test
