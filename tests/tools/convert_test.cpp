// `tessella convert`: every output format opens again in the engine and in
// GDAL's own driver for it with the values of the input; requests that make
// no sense or cannot be written fail with a message and a non-zero code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <ogr_spatialref.h>

#include "support/fixtures.h"
#include "support/gdal_readback.h"
#include "support/run_program.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// With 3 rows of 30 the lower edge is 4650000 - 90 = 4649910, the yllcorner that the float grid
// header test expects.
const std::vector<double> kTransform = {500000, 30, 0, 4650000, 0, -30};
// Values with at most six decimals, so the ASCII grid holds them exactly.
const std::vector<double> kValues = {1.5, -9999, 0.125, 7,    1000.25, -2.75, 3,    4,
                                     5,   6,     0,     -0.5, 12.5,    8,     9.875};
// Fifteen whole codes for the 5 by 3 grid. 255 at index 3 is the byte that a classified layer
// treats as no class, while 0 is an ordinary code.
const std::vector<double> kCodes = {1, 2, 3, 255, 0, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3};

// The size is fixed at 5 by 3, so values must hold 15 numbers in row order. Without withNoData the
// file declares no missing value.
std::string WriteInput(const TempDir& dir, const std::string& name, GDALDataType type,
                       const std::vector<double>& values, bool withNoData) {
    RasterFixture fixture;
    fixture.width = 5;
    fixture.height = 3;
    fixture.type = type;
    fixture.values = values;
    fixture.geoTransform = kTransform;
    fixture.projectionWkt = UtmWkt(33);
    if (withNoData) fixture.noData = -9999;
    return WriteRaster(dir.File(name), fixture);
}

ProgramResult Convert(const std::vector<std::string>& args) {
    // The argument list is built in a lambda called on the spot, so 'convert' comes first and
    // callers pass only what follows it.
    return RunProgram(TESSELLA_CLI_PATH, [&] {
        std::vector<std::string> all = {"convert"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }());
}

// Returns an empty list when the file does not open, which makes the caller's comparison fail with
// a readable difference. Widening float to double changes no value.
std::vector<double> EngineValues(const std::string& path) {
    Handle handle(OpenDataLayer(path.c_str()));
    if (!handle) return {};
    const std::vector<float> values = ReadAllValues(handle.get());
    return std::vector<double>(values.begin(), values.end());
}

// Reads the file as a classified layer, one byte per cell, where 255 means no class. The row count
// and the 5 bytes taken from each row match WriteInput and must change with it.
std::vector<double> EngineBins(const std::string& path) {
    Handle handle(OpenClassifiedLayer(path.c_str()));
    std::vector<double> codes;
    if (!handle) return codes;
    uint8_t row[8];
    for (int32_t r = 0; r < 3; ++r) {
        LayerGetByteRow(handle.get(), r, row);
        codes.insert(codes.end(), row, row + 5);
    }
    return codes;
}

// One output form of the conversion. The name becomes part of the test's name, and a null driver
// means that only the engine can read the result.
struct ValueCase {
    const char* name;
    const char* output;
    std::vector<std::string> flags;
    const char* driver;  // GDAL's reader for the result
    // What the input's missing cells (-9999, its no-data value) read back as:
    // every form keeps the input's no-data value.
    double missingAs = -9999;
};

// GoogleTest finds this overload through the namespace of ValueCase. Without it a failing case
// would be printed as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds nothing to the base class; it only ties the parameter type to the TEST_P and to its list of
// cases.
class ConvertValues : public ::testing::TestWithParam<ValueCase> {};

// Writes a Float32 input, converts it, then reads the output twice with independent readers. The
// engine alone could agree with its own mistake, so GDAL's driver for the format is asked as well.
TEST_P(ConvertValues, ResultReadsBackInTheEngineAndInGdal) {
    const ValueCase& c = GetParam();
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", GDT_Float32, kValues, true);
    const std::string output = dir.File(c.output);
    std::vector<std::string> args = {input, output};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ProgramResult run = Convert(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress line when stderr is not a terminal";

    std::vector<double> expected = kValues;
    // A case whose format marked missing cells with another number would set missingAs. With the
    // default of -9999 this replaces the value by itself.
    std::replace(expected.begin(), expected.end(), -9999.0, c.missingAs);
    // Exact equality works because the values are sums of small powers of two, such as 9.875,
    // which neither float32 nor six decimals round.
    EXPECT_EQ(EngineValues(output), expected);
    if (!c.driver) return;  // the engine's own format has no GDAL reader
    const GdalRaster raster = ReadWithGdal(output, c.driver);
    ASSERT_TRUE(raster.opened) << c.driver;
    EXPECT_EQ(raster.values, expected);
    EXPECT_EQ(raster.noData, c.missingAs);
    EXPECT_EQ(raster.geoTransform, kTransform);
}

// The last argument turns the case name into the test's suffix, so names must be unique and made
// of letters and digits. The OUT.TIF case shows that the format is chosen from the ending without
// regard to case.
INSTANTIATE_TEST_SUITE_P(Formats, ConvertValues,
                         ::testing::Values(ValueCase{"LayerFile", "out.rlg", {}, nullptr},
                                           ValueCase{"GeoTiff", "out.tif", {}, "GTiff"},
                                           ValueCase{
                                               "StreamedGeoTiff", "out.tif", {"--stream"}, "GTiff"},
                                           ValueCase{"AsciiGrid", "out.asc", {}, "AAIGrid"},
                                           ValueCase{"FloatGrid", "out.flt", {}, "EHdr"},
                                           ValueCase{"UpperCaseEnding", "OUT.TIF", {}, "GTiff"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Convert, FloatGridHeaderUsesTheEngineKeyWords) {
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", GDT_Float32, kValues, true);
    // One request leaves two files: the cells in out.flt and the header in out.hdr, under the same
    // base name.
    ASSERT_EQ(Convert({input, dir.File("out.flt")}).exitCode, 0);
    const std::vector<uint8_t> header = ReadFile(dir.File("out.hdr"));
    EXPECT_EQ(std::string(header.begin(), header.end()),
              "ncols         5\nnrows         3\nxllcorner     500000\nyllcorner     4649910\n"
              "cellsize      30\nNODATA_value  -9999\nbyteorder     LSBFIRST\n");
    // 15 cells of 4 bytes make 60 bytes: the data file has no header and no row padding.
    EXPECT_EQ(ReadFile(dir.File("out.flt")).size(), 5u * 3u * 4u);
}

// Grids without a coordinate system of their own get it in a .prj beside
// them, so GDAL reads them back in the layer's system; a layer without one
// gets no .prj.
TEST(Convert, AsciiAndFloatGridsKeepTheProjectionInAPrj) {
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", GDT_Float32, kValues, true);
    OGRSpatialReference expected;
    ASSERT_EQ(expected.importFromWkt(UtmWkt(33).c_str()), OGRERR_NONE);
    for (const std::string name : {"out.asc", "grid.flt"}) {
        ASSERT_EQ(Convert({input, dir.File(name)}).exitCode, 0) << name;
        // Both endings are four characters long, so cutting four leaves the base name: grid.flt
        // gives grid.prj.
        const std::string prj = dir.File(name.substr(0, name.size() - 4) + ".prj");
        ASSERT_TRUE(std::filesystem::exists(prj)) << name;
        const GdalRaster raster =
            ReadWithGdal(dir.File(name), name.ends_with(".asc") ? "AAIGrid" : "EHdr");
        OGRSpatialReference read;
        ASSERT_EQ(read.importFromWkt(raster.projectionWkt.c_str()), OGRERR_NONE) << name;
        // The systems are compared by meaning and not by text, because a WKT that went through a
        // .prj may come back with other names or another order.
        EXPECT_TRUE(read.IsSame(&expected)) << name << ": " << raster.projectionWkt;
    }

    // Neither a projection nor a transform is set on this fixture, so there is nothing to put into
    // a .prj.
    RasterFixture plain;
    plain.width = 2;
    plain.height = 1;
    plain.values = {1, 2};
    const std::string unprojected = WriteRaster(dir.File("plain.tif"), plain);
    ASSERT_EQ(Convert({unprojected, dir.File("plain.asc")}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("plain.prj")));
}

TEST(Convert, StreamedGeoTiffIsDeflate) {
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", GDT_Float32, kValues, true);
    ASSERT_EQ(Convert({input, dir.File("out.tif"), "--stream"}).exitCode, 0);
    const GdalRaster raster = ReadWithGdal(dir.File("out.tif"), "GTiff");
    EXPECT_EQ(raster.type, GDT_Float32);
    EXPECT_EQ(raster.compression, "DEFLATE");
    EXPECT_EQ(raster.noData, -9999.0);
}

// Takes one byte raster with the missing code 255 through the classified outputs. As plain bins
// the 255 stays as it is; in the code outputs it turns into -9999, which the grids and the
// streamed GeoTIFF declare as missing.
TEST(Convert, ClassifiedInputIntoEveryForm) {
    TempDir dir;
    const std::string input = WriteInput(dir, "classes.tif", GDT_Byte, kCodes, false);
    std::vector<double> missingAsMarker = kCodes;
    // The loop works on a copy, so kCodes stays available as the expectation for the bins. Only
    // index 3 changes.
    for (double& code : missingAsMarker)
        if (code == 255) code = -9999;

    ASSERT_EQ(Convert({"--classified", input, dir.File("bins.tif"), "--bins"}).exitCode, 0);
    GdalRaster raster = ReadWithGdal(dir.File("bins.tif"), "GTiff");
    EXPECT_EQ(raster.type, GDT_Byte);
    EXPECT_EQ(raster.values, kCodes);

    ASSERT_EQ(Convert({"--classified", input, dir.File("codes.tif"), "--stream"}).exitCode, 0);
    raster = ReadWithGdal(dir.File("codes.tif"), "GTiff");
    // A byte cannot hold -9999, so the streamed codes are written as Int16.
    EXPECT_EQ(raster.type, GDT_Int16);
    EXPECT_EQ(raster.compression, "DEFLATE");
    EXPECT_EQ(raster.noData, -9999.0);
    EXPECT_EQ(raster.values, missingAsMarker);
    // The way back: opened as a classified layer, the -9999 cells become 255 again, so the codes
    // are those of the input.
    EXPECT_EQ(EngineBins(dir.File("codes.tif")), kCodes) << "-9999 reads back as no class";

    ASSERT_EQ(Convert({"--classified", input, dir.File("codes.asc")}).exitCode, 0);
    EXPECT_EQ(ReadWithGdal(dir.File("codes.asc"), "AAIGrid").values, missingAsMarker);

    ASSERT_EQ(Convert({"--classified", input, dir.File("codes.flt")}).exitCode, 0);
    EXPECT_EQ(ReadWithGdal(dir.File("codes.flt"), "EHdr").values, missingAsMarker);
    EXPECT_EQ(EngineValues(dir.File("codes.flt")), missingAsMarker);

    // Without --bins the classified layer goes out as its bins over the class count.
    ASSERT_EQ(Convert({"--classified", input, dir.File("scaled.tif")}).exitCode, 0);
    raster = ReadWithGdal(dir.File("scaled.tif"), "GTiff");
    EXPECT_EQ(raster.type, GDT_Float32);
    // The expectation is computed in float and only then widened. The double 0.2 differs from the
    // float 0.2 and would never compare equal.
    EXPECT_EQ(raster.values[0], double(1.0f * (1.0f / 5.0f)));
    // Index 3 is the cell with code 255. Missing cells of the scaled output hold -128 and not a
    // fraction.
    EXPECT_EQ(raster.values[3], -128.0);
}

// The same codes as Float32, opened as a data layer. No missing value is declared, so 255 is an
// ordinary number here and must come out unchanged with the others.
TEST(Convert, BinsOfAWholeNumberDataLayer) {
    TempDir dir;
    const std::string input = WriteInput(dir, "codes.tif", GDT_Float32, kCodes, false);
    ASSERT_EQ(Convert({input, dir.File("bins.tif"), "--bins"}).exitCode, 0);
    EXPECT_EQ(ReadWithGdal(dir.File("bins.tif"), "GTiff").values, kCodes);
}

// Exit code 2 stands for a request that makes no sense for this input or format, and 1 for a
// sensible request that failed on a file.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;  // "IN" and "DIR/" are replaced
    int exitCode;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ConvertRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ConvertRefusal, FailsWithAMessage) {
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", GDT_Float32, kValues, true);
    std::vector<std::string> args;
    // The argument is copied, not referenced, because the placeholders are replaced by paths that
    // exist only once this test's folder has been made.
    for (std::string arg : GetParam().args) {
        if (arg == "IN") arg = input;
        // Cuts the four characters of 'DIR/' and puts the rest under the temporary folder:
        // 'DIR/no/out.rlg' names a file in a folder that was never created.
        if (arg.rfind("DIR/", 0) == 0) arg = dir.File(arg.substr(4));
        args.push_back(arg);
    }
    const ProgramResult run = Convert(args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_NE(run.err, "");
}

// The folders that cannot be written are chosen to fail for every user, root included: /proc/self
// takes no new files, and in.tif is a file and cannot act as a folder. Removing write permission
// would not stop root.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertRefusal,
    ::testing::Values(
        RefusalCase{"NoOutput", {"IN"}, 2}, RefusalCase{"UnknownEnding", {"IN", "DIR/out.png"}, 2},
        RefusalCase{"UnknownFlag", {"IN", "DIR/out.tif", "--fast"}, 2},
        RefusalCase{"BinsForAsciiGrid", {"IN", "DIR/out.asc", "--bins"}, 2},
        RefusalCase{"BinsWithStream", {"IN", "DIR/out.tif", "--bins", "--stream"}, 2},
        RefusalCase{"BinsOfFractionalValues", {"IN", "DIR/out.tif", "--bins"}, 2},
        RefusalCase{"ClassifiedIntoLayerFile", {"--classified", "IN", "DIR/out.rlg"}, 2},
        RefusalCase{"MissingInput", {"DIR/none.tif", "DIR/out.tif"}, 1},
        RefusalCase{"LayerFileIntoMissingFolder", {"IN", "DIR/no/out.rlg"}, 1},
        RefusalCase{"GeoTiffIntoUnwritableFolder", {"IN", "/proc/self/out.tif"}, 1},
        RefusalCase{"StreamIntoUnwritableFolder", {"IN", "/proc/self/out.tif", "--stream"}, 1},
        RefusalCase{"AsciiGridIntoFileAsFolder", {"IN", "DIR/in.tif/out.asc"}, 1},
        RefusalCase{"FloatGridIntoMissingFolder", {"IN", "DIR/no/out.flt"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Convert, FailedSaveKeepsTheEarlierLayerFile) {
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", GDT_Float32, kValues, true);
    // A classified input cannot be saved as .rlg: the earlier file stays.
    const std::string output = dir.File("keep.rlg");
    ASSERT_EQ(Convert({input, output}).exitCode, 0);
    const std::vector<uint8_t> before = ReadFile(output);
    const std::string classes = WriteInput(dir, "classes.tif", GDT_Byte, kCodes, false);
    // The request fails after a file of that name already exists, so the comparison below catches
    // an output that is opened or truncated before the refusal.
    EXPECT_NE(Convert({"--classified", classes, output}).exitCode, 0);
    EXPECT_EQ(ReadFile(output), before);
}

}  // namespace
}  // namespace tessella::test

namespace tessella::test {
namespace {

// The outputs confirmed from their header instead of a reopening (GeoTIFF
// whole or streamed, float grid) still fail when the disk fills up part way.
TEST(Convert, AFullDiskFailsEveryOutputConfirmedFromItsHeader) {
    // The input has 19,200 cells. Even at one byte a cell that is more than the 16,384 bytes of
    // the disk, so no output can fit unless it compresses very well.
    TempDir dir;
    RasterFixture fixture;
    fixture.width = 160;
    fixture.height = 120;
    // A fixed seed gives the same cells in every run. The unsigned multiplication wraps, which is
    // well defined for uint32_t.
    uint32_t seed = 5;
    for (int i = 0; i < fixture.width * fixture.height; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The lowest 8 bits of such a generator repeat quickly and are dropped. Dividing by 7
        // fills the fraction bits, which keeps DEFLATE from shrinking the streamed file to a size
        // that fits.
        fixture.values.push_back(static_cast<double>(seed >> 8) / 7.0);  // barely compressible
    }
    const std::string input = WriteRaster(dir.File("in.tif"), fixture);
    const std::vector<std::vector<std::string>> requests = {
        {"out.tif"}, {"out.tif", "--stream"}, {"out.flt"}};
    for (const auto& request : requests) {
        // A new disk for each request, so remains of one output cannot decide the result of the
        // next.
        SmallDisk disk(16 * 1024);
        disk.Fill();
        std::vector<std::string> args = {input, disk.File(request[0])};
        // request[0] is the file name, which needs the disk's path in front. What follows it are
        // flags and is passed on unchanged.
        args.insert(args.end(), request.begin() + 1, request.end());
        const ProgramResult run = Convert(args);
        EXPECT_EQ(run.exitCode, 1)
            << request[0] << (request.size() > 1 ? " --stream" : "") << ": " << run.err;
        EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace tessella::test
