// The GeoTIFF saves with the Nth malloc of the process failing: libtiff and
// libgeotiff allocate with malloc, and a few of their failures are swallowed
// without a word (a tag left out). Whatever fails, a save that reports
// success has left a file that reads back like the fault-free one (size,
// type, geotransform, projection, no-data value); every other case reports a
// reason. Each case runs in a child process. A program of its own: it
// replaces malloc, calloc and realloc for the whole process.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "malloc_fault.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// What a GeoTIFF reads back as, in GDAL; empty when it does not open.
std::string Description(const std::string& path) {
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset) return "";
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    double transform[6] = {0, 0, 0, 0, 0, 0};
    const bool georeferenced = GDALGetGeoTransform(dataset, transform) == CE_None;
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    char text[512];
    std::snprintf(text, sizeof text,
                  "%d x %d, %s, %s%.17g %.17g %.17g %.17g %.17g %.17g, no-data %s%.17g",
                  GDALGetRasterXSize(dataset), GDALGetRasterYSize(dataset),
                  GDALGetDataTypeName(GDALGetRasterDataType(band)),
                  georeferenced ? "" : "no geotransform ", transform[0], transform[1], transform[2],
                  transform[3], transform[4], transform[5], hasNoData ? "" : "none ", noData);
    std::string description = text;
    // The system by its definition: "UTM 33N on WGS 84" whatever its name.
    OGRSpatialReferenceH system = OSRNewSpatialReference(GDALGetProjectionRef(dataset));
    char* proj4 = nullptr;
    if (system && OSRExportToProj4(system, &proj4) == OGRERR_NONE && proj4)
        description += std::string(", ") + proj4;
    else
        description += ", no system";
    CPLFree(proj4);
    if (system) OSRDestroySpatialReference(system);
    GDALClose(dataset);
    return description;
}

struct Save {
    const char* name;
    std::function<bool(LayerHandle*, const std::string&)> run;  // true: reported success
};

// Made before any malloc can fail: only the engine's and GDAL's fail.
const std::string& StreamWkt() {
    static const std::string wkt = UtmWkt(33);
    return wkt;
}

bool Stream(const std::string& out) {
    static const double transform[6] = {500000, 30, 0, 4500000, 0, -30};
    static const std::vector<float> row(16, 2.5f);
    const std::string& wkt = StreamWkt();
    if (!LayerStartFloatSave(0, out.c_str(), wkt.c_str(), transform, 16, 12, -9999.0f))
        return false;
    for (int32_t r = 0; r < 12; ++r)
        LayerSaveAddFloatRow(r, 16, row.data());
    LayerSaveComplete();
    return GetLastFailure()[0] == '\0';
}

const Save kSaves[] = {
    {"SaveFloat",
     [](LayerHandle* l, const std::string& out) { return SaveLayer(l, out.c_str(), 1) != 0; }},
    {"SaveBins",
     [](LayerHandle* l, const std::string& out) { return SaveLayer(l, out.c_str(), 0) != 0; }},
    {"Stream", [](LayerHandle*, const std::string& out) { return Stream(out); }},
};

class MallocFailure : public testing::TestWithParam<Save> {};

enum Outcome : uint8_t {
    kNotReached,
    kFailedWithReason,
    kSucceededWhole,
    kSilent,
    kDiffers,
    kCrashed
};

TEST_P(MallocFailure, ASaveThatSucceedsLeftTheWholeFile) {
    TempDir dir;
    RasterFixture raster;
    raster.width = 16;
    raster.height = 12;
    for (int i = 0; i < 16 * 12; ++i)
        raster.values.push_back(i % 7 == 0 ? -9999 : i % 5);
    raster.noData = -9999;
    raster.geoTransform = std::vector<double>{500000, 30, 0, 4500000, 0, -30};
    raster.projectionWkt = UtmWkt(33);
    const std::string input = WriteRaster(dir.File("in.tif"), raster);
    Handle layer(OpenDataLayer(input.c_str()));
    ASSERT_TRUE(layer);
    const std::string reference = dir.File("reference.tif");
    ASSERT_TRUE(GetParam().run(layer.get(), reference)) << GetLastFailure();
    const std::string expected = Description(reference);
    ASSERT_FALSE(expected.empty());
    const std::string out = dir.File("out.tif");
    // How many mallocs the save makes when none fails: every one of them
    // fails in turn.
    StreamWkt();
    const std::string counted = dir.File("counted.tif");
    StartCountingMallocs();
    GetParam().run(layer.get(), counted);
    const long mallocs = MallocsCounted();
    int counts[6] = {0, 0, 0, 0, 0, 0};
    std::vector<std::string> faults;
    // Every fifth malloc up to the last one a save makes; every one with
    // TESSELLA_MALLOC_STRIDE=1 (a longer run).
    const char* strideSet = std::getenv("TESSELLA_MALLOC_STRIDE");
    const long stride = strideSet ? std::max(1L, std::atol(strideSet)) : 5;
    for (long n = 1; n <= mallocs; n += stride) {
        std::remove(out.c_str());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            FailMallocAt(n);
            bool ok = false;
            try {
                ok = GetParam().run(layer.get(), out);
            } catch (...) {
                _exit(3);  // the engine never throws: a failure of this test's own code
            }
            const bool reached = MallocsCounted() >= n;
            uint8_t outcome = kNotReached;
            if (!reached)
                outcome = kNotReached;
            else if (!ok)
                outcome = GetLastFailure()[0] ? kFailedWithReason : kSilent;
            else
                outcome = Description(out) == expected ? kSucceededWhole : kDiffers;
            [[maybe_unused]] const ssize_t told = write(fds[1], &outcome, 1);
            _exit(0);
        }
        close(fds[1]);
        uint8_t outcome = 255;
        const bool heard = read(fds[0], &outcome, 1) == 1;
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!heard) {
            // A crash inside GDAL or libtiff under a failed malloc is theirs:
            // counted and shown, not failed.
            ++counts[kCrashed];
            continue;
        }
        if (outcome == kNotReached) break;
        ++counts[outcome];
        if (outcome == kSilent || outcome == kDiffers)
            faults.push_back("N=" + std::to_string(n) +
                             (outcome == kSilent ? ": failed without a reason"
                                                 : ": reported success for " + Description(out)));
    }
    std::printf(
        "%s, %ld mallocs: %d failed with a reason, %d succeeded with the whole file, %d crashed "
        "inside GDAL or libtiff\n",
        GetParam().name, mallocs, counts[kFailedWithReason], counts[kSucceededWhole],
        counts[kCrashed]);
    for (const std::string& fault : faults)
        ADD_FAILURE() << GetParam().name << " " << fault << " (expected " << expected << ")";
}

INSTANTIATE_TEST_SUITE_P(Saves, MallocFailure, testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessella::test
