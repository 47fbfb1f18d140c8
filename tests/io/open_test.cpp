// Opening layers through GDAL and the engine's own dispatch, and what a fresh
// handle answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <cpl_conv.h>
#include <cpl_string.h>

#include "io/read_data_layer.h"
#include "layer/handle.h"
#include "platform/private_heap.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella {
namespace {

using test::Handle;
using test::RasterFixture;
using test::TempDir;
using test::WriteRaster;

// The ending must follow at least one character and be the last one in the path: "a.rlg" is a
// layer file, while ".rlg" alone, "rlg" without its dot and "grid.rlg.tif" fall through to GDAL.
// So does an empty path, which leaves the refusal to the opening itself.
TEST(OpenDispatch, ChoosesTheReaderByCaseInsensitiveEnding) {
    struct Case {
        const char* path;
        DataReader reader;
    } cases[] = {
        {"grid.rlg", DataReader::kLayerFile}, {"grid.RLG", DataReader::kLayerFile},
        {"grid.Rlg", DataReader::kLayerFile}, {"a.rlg", DataReader::kLayerFile},
        {"grid.flt", DataReader::kFloatGrid}, {"grid.Flt", DataReader::kFloatGrid},
        {"grid.rlg.tif", DataReader::kGdal},  {".rlg", DataReader::kGdal},
        {".flt", DataReader::kGdal},          {"rlg", DataReader::kGdal},
        {"grid.tif", DataReader::kGdal},      {"", DataReader::kGdal},
    };
    // The path is streamed into the message because the loop shares one EXPECT line, which alone
    // would not tell the cases apart.
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDataReader(c.path), c.reader) << c.path;
}

TEST(OpenDataLayer, ReadsAGeoTiffBandWithItsGeoreference) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = 3;
    fixture.height = 2;
    fixture.values = {1, 2, 3, 4, -5, 6};
    fixture.noData = -5;
    // GDAL's order: x origin, cell width, row rotation, y origin, column rotation, cell height.
    // The top left corner lies at (500000, 4600000), cells are 30 wide, and the negative height
    // makes rows run southwards.
    fixture.geoTransform = std::vector<double>{500000, 30, 0, 4600000, 0, -30};
    fixture.projectionWkt = test::UtmWkt(33);
    Handle handle(OpenDataLayer(WriteRaster(dir.File("a.tif"), fixture).c_str()));
    ASSERT_TRUE(handle);

    int32_t width = 0, height = 0;
    GetLayerSize(handle.get(), &width, &height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(LayerGetNoData(handle.get()), -5.0f);
    double t[6];
    GetLayerAffineTransform(handle.get(), t);
    EXPECT_EQ(std::vector<double>(t, t + 6), *fixture.geoTransform);
    // The length has to include the terminating zero, since the buffer is sized to exactly that
    // and then read as a C string.
    std::vector<char> wkt(GetLayerProjectionLength(handle.get()));
    GetLayerProjection(handle.get(), wkt.data());
    EXPECT_NE(std::string(wkt.data()).find("UTM zone 33N"), std::string::npos);
    // The no-data cell comes back as the stored -5. Being no-data changes the statistics below,
    // not the values a caller reads.
    EXPECT_EQ(test::ReadAllValues(handle.get()), (std::vector<float>{1, 2, 3, 4, -5, 6}));
    // Whole numbers throughout make the layer categorical; one fractional cell is enough to undo
    // that, as FractionalRasterIsNotCategorical shows.
    EXPECT_EQ(LayerIsCategorical(handle.get()), 1);
    float lo = 0, hi = 0;
    // The result 1 says that there is a range. -5 is the smallest stored number but is the no-data
    // value, so the range starts at 1 instead.
    EXPECT_EQ(GetLayerValueRange(handle.get(), &lo, &hi), 1);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(hi, 6.0f);

    // A fresh handle: six colours in use, no bitmap, reserved fields zero.
    EXPECT_EQ(handle->colourCount, 6);
    EXPECT_EQ(handle->bitmap, nullptr);
    EXPECT_EQ(handle->reserved1, 0);
    EXPECT_EQ(std::vector<uint8_t>(handle->reserved2, handle->reserved2 + 8),
              std::vector<uint8_t>(8, 0));
    EXPECT_EQ(handle->layer->classCount, 5);
    EXPECT_EQ(handle->layer->binRevision, 0);
    // Bin rows are padded: a width of 3 has a stride of 4 here, and a width of 5 has a stride of 8
    // in CodesBecomeTheirLowByte. Code that walks the bins must step by the stride, not by the
    // width.
    EXPECT_EQ(handle->layer->binStride, 4);
    // Bins are allocated and cleared, not filled from the values.
    uint8_t bins[3] = {9, 9, 9};
    // The buffer starts at 9, so the zeros expected next can only have been copied from the
    // layer's bins.
    LayerGetByteRow(handle.get(), 1, bins);
    EXPECT_EQ(std::vector<uint8_t>(bins, bins + 3), std::vector<uint8_t>(3, 0));
}

TEST(OpenDataLayer, RasterWithoutGeoreferenceOrNoData) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = 2;
    fixture.height = 1;
    fixture.type = GDT_Byte;
    fixture.values = {0, 7};
    Handle handle(OpenDataLayer(WriteRaster(dir.File("plain.tif"), fixture).c_str()));
    ASSERT_TRUE(handle);
    double t[6];
    GetLayerAffineTransform(handle.get(), t);
    // Without a georeference the transform is GDAL's default: origin 0, cells of size 1 and y
    // growing downwards with the row. An absent handle gives the same six numbers.
    EXPECT_EQ(std::vector<double>(t, t + 6), (std::vector<double>{0, 1, 0, 0, 0, 1}));
    // No declared no-data value: real cells of 0 stay valid.
    EXPECT_EQ(LayerGetNoData(handle.get()), -1e10f);
    // Starting from -1 shows that the call wrote the 0 itself. A reader that took 0 for no-data
    // would report 7 as the low end.
    float lo = -1, hi = -1;
    GetLayerValueRange(handle.get(), &lo, &hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 7.0f);
    EXPECT_EQ(LayerIsCategorical(handle.get()), 1);
    // The call has to write a terminator even when there is no projection, otherwise a caller
    // would read on through the x characters.
    char wkt[4] = {'x', 'x', 'x', 'x'};
    GetLayerProjection(handle.get(), wkt);
    EXPECT_EQ(wkt[0], '\0');
}

TEST(OpenDataLayer, FractionalRasterIsNotCategorical) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = 3;
    fixture.height = 1;
    // 2.5 is the only fractional cell; 1 and 3 around it do not outweigh it.
    fixture.values = {1, 2.5, 3};
    Handle handle(OpenDataLayer(WriteRaster(dir.File("f.tif"), fixture).c_str()));
    ASSERT_TRUE(handle);
    EXPECT_EQ(LayerIsCategorical(handle.get()), 0);
}

// 300 is 256 + 44 and gives 44, 256 gives 0, and -1 has all bits set and gives 255. The exception
// is -9999: its low byte would be 241, yet 255 is expected, so that code is mapped separately. As
// a result -1 and -9999 cannot be told apart in the bins.
TEST(OpenClassifiedLayer, CodesBecomeTheirLowByte) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = 5;
    fixture.height = 1;
    fixture.type = GDT_Int32;
    fixture.values = {300, -1, -9999, 256, 17};
    Handle handle(OpenClassifiedLayer(WriteRaster(dir.File("c.tif"), fixture).c_str()));
    ASSERT_TRUE(handle);
    uint8_t bins[5] = {};
    LayerGetByteRow(handle.get(), 0, bins);
    EXPECT_EQ(std::vector<uint8_t>(bins, bins + 5), (std::vector<uint8_t>{44, 255, 255, 0, 17}));
    EXPECT_EQ(LayerIsCategorical(handle.get()), 1);
    // A classified layer holds bins only. Code that reaches for the value rows has to allow for a
    // null pointer here, which the range and row checks below exercise.
    EXPECT_EQ(handle->layer->rows, nullptr);
    EXPECT_EQ(handle->layer->binStride, 8);
    float lo = -1, hi = -1;
    GetLayerValueRange(handle.get(), &lo, &hi);
    // With no values to scan, both ends are set to 0 rather than left at the -1 they started with.
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
    EXPECT_EQ(handle->colourCount, 6);
    EXPECT_EQ(handle->layer->classCount, 5);
    // Without a value grid, value rows are left alone.
    float row[5] = {1, 1, 1, 1, 1};
    LayerGetFloatRow(handle.get(), 0, row);
    EXPECT_EQ(row[0], 1.0f);
}

TEST(OpenFailures, ReturnNullAndLeaveNoHeapBehind) {
    TempDir dir;
    test::WriteText(dir.File("noise.tif"), "this is not a raster at all");
    test::WriteText(dir.File("points.geojson"),
                    R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                    R"("geometry":{"type":"Point","coordinates":[1,2]},"properties":{}}]})");
    // A compressed GeoTIFF cut short: it opens, but its line reads fail.
    RasterFixture big;
    big.width = 256;
    big.height = 256;
    big.values.resize(256 * 256);
    // Neighbouring cells differ: 7919 leaves 919 modulo 1000, so cells 0, 1 and 2 hold 0, 919 and
    // 838.
    for (std::size_t i = 0; i < big.values.size(); ++i)
        big.values[i] = (i * 7919) % 1000;
    // One layout stores tiles and the other one line per strip, so the failing read is met with
    // both block shapes. whole.tif is rewritten in each round, while the layout in the name keeps
    // the two cut files apart.
    for (const char* layout : {"TILED=YES", "BLOCKYSIZE=1"}) {
        big.options = {"COMPRESS=DEFLATE", layout};
        const std::string whole = WriteRaster(dir.File("whole.tif"), big);
        auto bytes = test::ReadFile(whole);
        bytes.resize(bytes.size() * 2 / 3);
        test::WriteFile(dir.File(std::string("cut-") + layout + ".tif"), bytes);
    }

    // The first five paths end in endings that choose GDAL, the last two in those that choose the
    // engine's own readers, so a failure is met on each branch of the dispatch.
    const std::string paths[] = {dir.File("missing.tif"),          dir.File("noise.tif"),
                                 dir.File("points.geojson"),       dir.File("cut-TILED=YES.tif"),
                                 dir.File("cut-BLOCKYSIZE=1.tif"), dir.File("missing.rlg"),
                                 dir.File("missing.flt")};
    // The baseline is taken after the fixtures are written and compared after each path, so a heap
    // left behind is reported with the path that left it.
    const int64_t heaps = LiveHeapCount();
    for (const std::string& path : paths) {
        EXPECT_EQ(OpenDataLayer(path.c_str()), nullptr) << path;
        EXPECT_EQ(OpenClassifiedLayer(path.c_str()), nullptr) << path;
        EXPECT_EQ(LiveHeapCount(), heaps) << path;
    }
    EXPECT_EQ(OpenDataLayer(nullptr), nullptr);
}

// A null handle and a handle without a layer must answer alike, so that callers can query either
// without checking first. Outputs are prefilled with other numbers, which separates a default that
// was written from a buffer that was left alone.
TEST(Accessors, AbsentHandleAndHandleWithoutLayer) {
    LayerHandle* empty = NewCombinationHandle();
    ASSERT_NE(empty, nullptr);
    for (LayerHandle* handle : {static_cast<LayerHandle*>(nullptr), empty}) {
        const char* name = handle ? "without layer" : "absent";
        int32_t width = 0, height = 0;
        GetLayerSize(handle, &width, &height);
        // The fallback size is 100 x 100, not 0 x 0, so a size alone does not tell a caller that a
        // layer is present.
        EXPECT_EQ(width, 100) << name;
        EXPECT_EQ(height, 100) << name;
        EXPECT_EQ(LayerGetNoData(handle), -1.0f) << name;
        // There is no layer to hold the value, so the setter does nothing and the getter still
        // answers -1.
        LayerSetNoData(handle, 3.0f);
        EXPECT_EQ(LayerGetNoData(handle), -1.0f) << name;
        double t[6] = {9, 9, 9, 9, 9, 9};
        GetLayerAffineTransform(handle, t);
        EXPECT_EQ(std::vector<double>(t, t + 6), (std::vector<double>{0, 1, 0, 0, 0, 1})) << name;
        char text[2] = {'x', 'x'};
        GetLayerProjection(handle, text);
        EXPECT_EQ(text[0], '\0') << name;
        // The 1 is the terminator alone, so a caller who allocates this many bytes has room for
        // the empty string.
        EXPECT_EQ(GetLayerProjectionLength(handle), 1) << name;
        float distribution[128];
        std::fill(distribution, distribution + 128, 5.0f);
        GetLayerDistribution(handle, distribution);
        EXPECT_EQ(std::count(distribution, distribution + 128, 0.0f), 128) << name;
        float lo = 5, hi = 5;
        // The result 0 says there is no range, but both outputs are still set.
        EXPECT_EQ(GetLayerValueRange(handle, &lo, &hi), 0) << name;
        EXPECT_EQ(lo, 0.0f) << name;
        EXPECT_EQ(hi, 0.0f) << name;
        EXPECT_EQ(LayerIsCategorical(handle), 0) << name;
        EXPECT_EQ(LayerIsCategoricalLoose(handle), 0) << name;
        float row[2] = {4, 4};
        // Row reads differ from the queries above: they leave the caller's buffer as it was, hence
        // the 4 expected after both calls.
        LayerReadRow(handle, 0, row);
        int32_t columns[1] = {0};
        LayerGetScaledFloatRow(handle, 0, row, columns, 1);
        EXPECT_EQ(row[0], 4.0f) << name;
        // These two calls have no result to compare; the test only needs them to return.
        LayerFloatNormalize(handle);
        LayerSaveFast(handle, "/nonexistent/never.rlg");
    }
    // The type is kept in the handle and not in the layer, so it can be set while no layer is
    // attached.
    LayerSetType(empty, 42);
    EXPECT_EQ(empty->layerType, 42);
    LayerSetType(nullptr, 1);
    // This handle is a raw pointer without the Handle wrapper used by the other tests, so it is
    // disposed of by hand.
    LayerDispose(empty);
    LayerDispose(nullptr);
}

}  // namespace
}  // namespace tessella

namespace tessella {
namespace {

// Every storage layout GDAL may hand the reader gives the same cells.
TEST(OpenDataLayer, EveryBlockLayoutReadsTheSameCells) {
    test::TempDir dir;
    struct Case {
        const char* name;
        GDALDataType type;
        std::vector<std::string> options;
        int bands;
    } cases[] = {
        {"one-line strips", GDT_Float32, {"BLOCKYSIZE=1"}, 1},
        {"multi-line strips", GDT_Float32, {"BLOCKYSIZE=5"}, 1},
        {"tiles", GDT_Float32, {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}, 1},
        {"deflate", GDT_Float32, {"COMPRESS=DEFLATE", "BLOCKYSIZE=1"}, 1},
        // Read in chunks of whole block rows decoded in parallel; the last
        // chunk and the last tile of each row are partial.
        {"deflate tiles",
         GDT_Float32,
         {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"},
         1},
        {"deflate strips", GDT_Float32, {"COMPRESS=DEFLATE", "BLOCKYSIZE=3"}, 1},
        {"deflate int16 tiles",
         GDT_Int16,
         {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"},
         1},
        {"deflate float64 strips", GDT_Float64, {"COMPRESS=DEFLATE", "BLOCKYSIZE=2"}, 1},
        {"int16 lines", GDT_Int16, {"BLOCKYSIZE=1"}, 1},
        {"pixel-interleaved bands", GDT_Float32, {"BLOCKYSIZE=1", "INTERLEAVE=PIXEL"}, 3},
    };
    // Neither side is a multiple of a block side of 16: 37 columns need three tiles, the last 5
    // wide, and 23 rows need two, the last 7 high. Strips of 5, 3 and 2 lines also end in a
    // partial one.
    const int width = 37, height = 23;
    std::vector<float> expected(width * height);
    // The values are whole numbers from -100 to 110, so Int16 stores them exactly. Cell 0 is -100,
    // cell 1 is -63 and cell 6 is 222 % 211 - 100 = -89. As 37 and 211 share no factor and there
    // are 851 cells, each value in that span occurs.
    for (int i = 0; i < width * height; ++i)
        expected[i] = static_cast<float>((i * 37) % 211 - 100);
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string(c.name) + ".tif");
        GDALAllRegister();
        char** options = nullptr;
        for (const auto& option : c.options)
            options = CSLAddString(options, option.c_str());
        GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), width, height,
                                          c.bands, c.type, options);
        CSLDestroy(options);
        ASSERT_TRUE(dataset) << c.name;
        for (int b = 1; b <= c.bands; ++b) {
            // Band 1 holds the expected cells and later bands are shifted by 1000 each, so a
            // reader that took the wrong band or mixed interleaved samples would show values of
            // 900 or more.
            std::vector<float> values = expected;
            for (float& v : values)
                v += static_cast<float>(1000 * (b - 1));
            ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Write, 0, 0, width, height,
                                   values.data(), width, height, GDT_Float32, 0, 0),
                      CE_None);
        }
        // Closing writes out what GDAL still caches, so it has to come before the file is opened
        // for reading.
        GDALClose(dataset);
        // One decoding thread, several, and as many as there are cores: the
        // same cells, and the same statistics from the workers' merged scans.
        std::vector<float> firstStatistics;
        for (const char* threads : {"1", "3", static_cast<const char*>(nullptr)}) {
            CPLSetConfigOption("GDAL_NUM_THREADS", threads);
            Handle handle(OpenDataLayer(path.c_str()));
            // The option is global to the process. It is cleared before the ASSERT, which may
            // leave the test, so that the setting does not reach other tests.
            CPLSetConfigOption("GDAL_NUM_THREADS", nullptr);
            ASSERT_TRUE(handle) << c.name;
            const std::string where =
                std::string(c.name) + " threads " + (threads ? threads : "default");
            EXPECT_EQ(test::ReadAllValues(handle.get()), expected) << where;
            // Two slots for the range and 128 for the distribution; the categorical flag is
            // appended as the 131st. The run with one thread fills firstStatistics, and the later
            // runs are compared with it exactly.
            std::vector<float> statistics(130);
            GetLayerValueRange(handle.get(), &statistics[0], &statistics[1]);
            GetLayerDistribution(handle.get(), statistics.data() + 2);
            statistics.push_back(static_cast<float>(LayerIsCategorical(handle.get())));
            if (firstStatistics.empty()) firstStatistics = statistics;
            EXPECT_EQ(statistics, firstStatistics) << where;
        }
        EXPECT_EQ(firstStatistics[0], -100.0f) << c.name;
        EXPECT_EQ(firstStatistics[1], 110.0f) << c.name;
    }
}

// A compressed tile whose bytes are garbage, decoded on any of the decoding
// threads, ends the opening with null and leaves no heap behind.
TEST(OpenFailures, CorruptTileOnADecodingThread) {
    test::TempDir dir;
    RasterFixture raster;
    // 200 x 64 cells in tiles of 16 make 13 x 4 = 52 tiles, enough to share out among four
    // threads.
    raster.width = 200;
    raster.height = 64;
    raster.values.resize(200 * 64);
    for (std::size_t i = 0; i < raster.values.size(); ++i)
        raster.values[i] = static_cast<double>((i * 7919) % 1000);
    raster.options = {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
    auto bytes = test::ReadFile(WriteRaster(dir.File("whole.tif"), raster));
    // The tile data lies between the header and the tag tables at the end;
    // a run of garbage from the middle on breaks several tiles.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31);
    test::WriteFile(dir.File("garbled.tif"), bytes);
    const int64_t heaps = LiveHeapCount();
    for (const char* threads : {"1", "4"}) {
        CPLSetConfigOption("GDAL_NUM_THREADS", threads);
        // EXPECT rather than ASSERT lets the test go on after a failure, so the option is still
        // cleared below.
        EXPECT_EQ(OpenDataLayer(dir.File("garbled.tif").c_str()), nullptr) << threads;
        CPLSetConfigOption("GDAL_NUM_THREADS", nullptr);
        EXPECT_EQ(LiveHeapCount(), heaps) << threads;
    }
}

}  // namespace
}  // namespace tessella
