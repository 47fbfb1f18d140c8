// Every failing call names its cause: a table of bad inputs per family, each
// with the words its reason must hold, and the heaps and bitmaps it leaves
// (none).
#include <gtest/gtest.h>

#include <cpl_string.h>
#include <gdal.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/private_heap.h"
#include "support/fixtures.h"
#include "support/float_grid_files.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"
#include "tessella.h"

namespace tessella::test {
namespace {

// A GeoTIFF that claims side x side cells while holding none of them.
std::string WriteSparseRaster(const std::string& path, int side) {
    // The drivers must be registered before GTiff can be looked up by name.
    GDALAllRegister();
    char** options = nullptr;
    // SPARSE_OK leaves unwritten blocks out of the file. At 300000 cells a side the header claims
    // 90,000,000,000 one-byte cells, yet little is stored on disk.
    for (const char* option : {"TILED=YES", "BLOCKXSIZE=4096", "BLOCKYSIZE=4096", "SPARSE_OK=TRUE"})
        options = CSLAddString(options, option);
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, side, 1, GDT_Byte, options);
    // GDAL does not take over the option list. It is freed ahead of the check below, so the throw
    // does not leak it.
    CSLDestroy(options);
    if (!dataset) throw std::runtime_error("cannot create " + path);
    GDALClose(dataset);
    return path;
}

// An uncompressed GeoTIFF of 64 rows whose last rows of cells are cut off
// (GDAL writes the directory first, so the header survives the cut).
std::string WriteCutRaster(const std::string& path) {
    // One row per block keeps the rows before the cut readable, so the failure arises at a
    // particular line, which the reason then names.
    RasterFixture raster;
    raster.width = 64;
    raster.height = 64;
    raster.values.assign(64 * 64, 5.0);
    raster.options = {"BLOCKYSIZE=1"};
    WriteRaster(path, raster);
    std::vector<uint8_t> bytes = ReadFile(path);
    // Takes 64 * 4 * 8 = 2048 bytes off the end of the file.
    bytes.resize(bytes.size() - 64 * 4 * 8);
    WriteFile(path, bytes);
    return path;
}

// Builds a layer file in memory: version, six transform terms, a zero, the size, the value -9999
// and then the cells, numbered from 0. The cell count is separate from width and height so that
// the header can promise more than follows.
std::vector<uint8_t> LayerFileBytes(int32_t version, int32_t width, int32_t height, int32_t cells) {
    ByteWriter bytes;
    bytes.Put(version);
    for (double term : {0.0, 1.0, 0.0, 0.0, 0.0, -1.0})
        bytes.Put(term);
    bytes.Put(int32_t{0}).Put(width).Put(height).Put(-9999.0f);
    for (int32_t i = 0; i < cells; ++i)
        bytes.Put(static_cast<float>(i));
    return bytes.bytes;
}

// One bad input for an opening call. The words are searched for one by one, since the full reason
// holds a temporary path that changes between runs.
struct OpeningCase {
    const char* name;
    // Writes the input into the folder and gives the path to open.
    std::function<std::string(const TempDir&)> make;
    // Chooses OpenClassifiedLayer when true and OpenDataLayer when false.
    bool classified;
    std::vector<std::string> words;  // each must appear in the reason
};

// Gives a path in the folder without creating anything there, for the cases of a missing file.
std::string Named(const TempDir& dir, const char* name) {
    return dir.File(name);
}

// Where both ways of opening can meet the same fault, the input appears twice, once per value of
// classified, and both must give the same words.
const OpeningCase kOpenings[] = {
    {"missing tif",
     [](const TempDir& d) { return Named(d, "missing.tif"); },
     false,
     {"cannot open", "missing.tif'"}},
    {"layer file of version 2",
     [](const TempDir& d) {
         // The size and the cells agree here, 2 x 1 with two values, so the version is the only
         // thing to object to.
         WriteFile(d.File("v2.rlg"), LayerFileBytes(2, 2, 1, 2));
         return d.File("v2.rlg");
     },
     false,
     {"v2.rlg' is not a layer file: version 2"}},
    {"layer file cut in its rows",
     [](const TempDir& d) {
         // The header claims 100 cells, which need 400 bytes as floats, but 30 cells follow, hence
         // the 120 bytes in the reason.
         WriteFile(d.File("cut.rlg"), LayerFileBytes(1, 10, 10, 30));
         return d.File("cut.rlg");
     },
     false,
     {"cut.rlg'", "10 x 10 cells need more than the 120 bytes that follow"}},
    {"empty layer file",
     [](const TempDir& d) {
         // With no bytes at all there is not even a version to report, so the reason ends without
         // one.
         WriteFile(d.File("empty.rlg"), {});
         return d.File("empty.rlg");
     },
     false,
     {"empty.rlg' is not a layer file"}},
    {"float grid shorter than its header",
     [](const TempDir& d) {
         // The header asks for 20 x 50 cells of four bytes, 4000 bytes in all, while the data file
         // gets 1200.
         return WriteFloatGrid(d.path().string(), "short", "ncols 20\nnrows 50\n",
                               std::vector<uint8_t>(1200));
     },
     false,
     {"short.flt': the data file holds 1200 bytes where its header needs 4000"}},
    {"float grid without header",
     [](const TempDir& d) {
         // Only the data file is written. The reason must name the absent .hdr file and not just
         // the .flt path that was passed in.
         WriteFile(d.File("lonely.flt"), std::vector<uint8_t>(16));
         return d.File("lonely.flt");
     },
     false,
     {"cannot open", "lonely.hdr', the header of", "No such file or directory"}},
    {"float grid header without size",
     [](const TempDir& d) {
         // Neither ncols nor nrows is given, and the reason reports both as 0.
         return WriteFloatGrid(d.path().string(), "nosize", "cellsize 1\n",
                               std::vector<uint8_t>(16));
     },
     false,
     {"nosize.hdr' gives no usable size: ncols 0, nrows 0"}},
    {"vector file as raster",
     [](const TempDir& d) { return WriteGeometries(d.File("lines.geojson"), {"POINT (1 2)"}); },
     false,
     {"lines.geojson'"}},
    {"huge sparse raster as data",
     [](const TempDir& d) { return WriteSparseRaster(d.File("huge.tif"), 300000); },
     false,
     {"huge.tif' is too large: 300000 x 300000 cells need", "GiB"}},
    {"huge sparse raster as classes",
     [](const TempDir& d) { return WriteSparseRaster(d.File("huge.tif"), 300000); },
     true,
     {"huge.tif' is too large: 300000 x 300000 cells need", "GiB"}},
    {"GeoTIFF cut inside its cells",
     [](const TempDir& d) { return WriteCutRaster(d.File("cut.tif")); },
     false,
     {"cut.tif': line ", " of 64 cannot be read"}},
    {"classified GeoTIFF cut inside its cells",
     [](const TempDir& d) { return WriteCutRaster(d.File("cut.tif")); },
     true,
     {"cut.tif': line ", " of 64 cannot be read"}},
    {"missing classified",
     [](const TempDir& d) { return Named(d, "gone.tif"); },
     true,
     {"cannot open", "gone.tif'"}},
};

// Each case gets a folder of its own, so inputs of the same name, such as the two called huge.tif,
// never meet.
TEST(FailureReasons, EveryRefusedOpeningSaysWhyAndLeavesNothing) {
    for (const OpeningCase& c : kOpenings) {
        TempDir dir;
        const std::string path = c.make(dir);
        // Counted after the input is written, so that only the opening itself is measured.
        const int64_t heaps = LiveHeapCount();
        testing::internal::CaptureStderr();
        LayerHandle* handle =
            c.classified ? OpenClassifiedLayer(path.c_str()) : OpenDataLayer(path.c_str());
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string reason = GetLastFailure();
        EXPECT_EQ(handle, nullptr) << c.name;
        // The handle is null when the case passes. If an opening succeeds against expectation, the
        // handle is released here, before the heaps are counted again.
        LayerDispose(handle);
        EXPECT_EQ(printed, "") << c.name;
        EXPECT_EQ(LiveHeapCount(), heaps) << c.name;
        for (const std::string& word : c.words)
            EXPECT_NE(reason.find(word), std::string::npos)
                << c.name << ": '" << word << "' not in: " << reason;
        // The reason has to stay on one line.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << c.name;
    }
}

TEST(FailureReasons, AContainerOfSubdatasetsHasNoRasterBand) {
    // A netCDF file of two grids opens with no band of its own.
    TempDir dir;
    GDALAllRegister();
    // Two bands become two variables in the netCDF copy, and such a file opens as a list of
    // subdatasets.
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", 2, 2, 2, GDT_Float32, nullptr);
    ASSERT_TRUE(memory);
    const std::string path = dir.File("two.nc");
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName("netCDF"), path.c_str(), memory, FALSE,
                                       nullptr, nullptr, nullptr);
    // Closed before the skip below, so a GDAL build without netCDF leaves no dataset open.
    GDALClose(memory);
    if (!copy) GTEST_SKIP() << "no netCDF driver";
    GDALClose(copy);
    for (auto open : {OpenDataLayer, OpenClassifiedLayer}) {
        EXPECT_EQ(open(path.c_str()), nullptr);
        EXPECT_NE(std::string(GetLastFailure()).find("two.nc' has no raster band"),
                  std::string::npos)
            << GetLastFailure();
    }
}

// Covers the calls that do not open layers. Several return nothing, so the reason is the only sign
// of failure a caller gets.
TEST(FailureReasons, BuildsMasksBitmapsAndCoordinatesSayWhy) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string words;
    };
    // One handle without a layer serves the cases that need a valid handle but nothing built in
    // it.
    Handle empty(LayerCreateCombination());
    ASSERT_TRUE(empty);
    const int64_t bitmaps = LiveBitmapCount();
    // The order matters. The same unreadable projection is given twice: the first call reports the
    // text, the second that it gives no usable transformation. The conversion case after them
    // relies on no transformation being in place.
    const Case cases[] = {
        {"negative build", [&] { LayerStartBuild(empty.get(), nullptr, nullptr, -1, 3); },
         "cannot build a layer of -1 x 3 cells"},
        {"build without handle", [] { LayerStartBuild(nullptr, nullptr, nullptr, 2, 2); },
         "no layer handle"},
        {"build beyond memory",
         [&] { LayerRecreateBin(empty.get(), nullptr, nullptr, 2000000000, 2000000000); },
         "too large: 2000000000 x 2000000000 cells need"},
        {"complete without layer", [&] { LayerCompleteAndNormalize(empty.get(), 1); },
         "no layer to complete"},
        {"mask of negative size", [] { SetMask(nullptr, -1, 2, 2); }, "a mask needs sizes"},
        {"mask without bytes", [] { SetMask(nullptr, 2, 2, 2); }, "no mask bytes"},
        {"widen without a mask",
         [&] {
             // The mask is shared by all layers, so one left by an earlier call is removed first.
             // The 2 x 2 build then leaves the missing mask as the only cause.
             ClearMask();
             Handle built(LayerCreateCombination());
             LayerStartBuild(built.get(), nullptr, nullptr, 2, 2);
             UnionMask(built.get(), 1);
         },
         "no mask to widen"},
        {"bitmap of no size", [] { StartBuildClassifiedBitmap(0, 5); },
         "a bitmap needs a positive size, not 0 x 5"},
        {"bitmap too large", [] { StartBuildClassifiedBitmap(1 << 30, 1 << 30); },
         "a bitmap is too large"},
        {"complete without bitmap", [] { (void)CompleteBuildBitmap(0, 0, 1, 1); },
         "no bitmap under construction"},
        {"unreadable projection", [] { EstablishTransformProjection("not a projection"); },
         "the projection text cannot be read"},
        {"same unreadable projection", [] { EstablishTransformProjection("not a projection"); },
         "gives no usable transformation"},
        {"convert without transformation",
         [] {
             // The conversion works in place, so a refused call must leave the caller's value as
             // it was.
             double x = 1, y = 2;
             EXPECT_EQ(TransformCoords(&x, &y), 0);
             EXPECT_EQ(x, 1);
         },
         "no transformation"},
        {"overlay missing", [] { EXPECT_EQ(OpenOverlay("/nonexistent/roads.shp"), nullptr); },
         "cannot open '/nonexistent/roads.shp' as vector data"},
        {"overlay without path", [] { EXPECT_EQ(OpenOverlay(nullptr), nullptr); }, "no path given"},
        {"points of no overlay", [] { EXPECT_EQ(FirstOverlayPoint(nullptr, "", ""), nullptr); },
         "no overlay given"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        c.call();
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string reason = GetLastFailure();
        EXPECT_NE(reason.find(c.words), std::string::npos) << c.name << ": " << reason;
        EXPECT_EQ(printed, "") << c.name;
    }
    // Refused or unfinished bitmap calls must not leave a bitmap alive.
    EXPECT_EQ(LiveBitmapCount(), bitmaps);
}

// Each block first fails on a missing file to plant a reason, then makes a call that succeeds.
// Without the planted reason the empty text would prove nothing.
TEST(FailureReasons, SucceedingCallsClearTheReason) {
    TempDir dir;
    EXPECT_EQ(OpenDataLayer(dir.File("missing.tif").c_str()), nullptr);
    Handle built(LayerCreateCombination());
    EXPECT_STREQ(GetLastFailure(), "");

    EXPECT_EQ(OpenDataLayer(dir.File("missing.tif").c_str()), nullptr);
    LayerStartBuild(built.get(), nullptr, nullptr, 3, 2);
    EXPECT_STREQ(GetLastFailure(), "");

    EXPECT_EQ(OpenDataLayer(dir.File("missing.tif").c_str()), nullptr);
    SetCurrentMask(built.get(), 0);
    EXPECT_STREQ(GetLastFailure(), "");
    // Shows that the call really set a mask and did not merely clear the reason.
    EXPECT_EQ(HasMask(), 1);
    // The mask outlives this call's layer, so it is removed before the remaining steps.
    ClearMask();

    EXPECT_EQ(OpenDataLayer(dir.File("missing.tif").c_str()), nullptr);
    EstablishTransformProjection(UtmWkt(33).c_str());
    EXPECT_STREQ(GetLastFailure(), "");
    // Easting 500000 on the equator lies on zone 33's central meridian, a position that surely
    // converts.
    double x = 500000, y = 0;
    EXPECT_EQ(TransformCoords(&x, &y), 1);
    EXPECT_STREQ(GetLastFailure(), "");

    // An overlay with no points answers null without failing.
    Overlay* lines = OpenGeometries(dir, {"LINESTRING (0 0, 1 1)"});
    // Null has two meanings here, and the empty reason is what tells "no points" from a failure.
    EXPECT_EQ(FirstOverlayPoint(lines, nullptr, nullptr), nullptr);
    EXPECT_STREQ(GetLastFailure(), "");
    // The overlay does hold a line, so the null above came from the lack of points and not from an
    // empty overlay.
    EXPECT_NE(FirstOverlayPath(lines), nullptr);
}

}  // namespace
}  // namespace tessella::test
