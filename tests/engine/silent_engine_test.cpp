// The engine prints nothing: a batch of failing calls of every family, with
// the process's stderr captured at its descriptor, leaves it empty, while the
// same failures made through GDAL directly do print (so the capture works).
#include <gtest/gtest.h>

#include <gdal.h>

#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"
#include "tessella.h"

namespace tessella::test {
namespace {

// Makes the engine fail through missing paths, a junk file, null handles and bad sizes, and shows
// that none of it reaches stderr. One test prepares a good layer and overlay, then captures stderr
// around this helper alone. A second makes GDAL print by itself, which proves that the capture
// would notice. The last checks that a host's own GDAL error handler neither hears the engine's
// failed opening nor is displaced by it.
void FailingCallsOfEveryFamily(const TempDir& dir, LayerHandle* layer, Overlay* overlay) {
    const std::string missing = dir.File("no/such/folder/x");
    const std::string junk = dir.File("junk.tif");
    WriteText(junk, "II*\0 this is not a TIFF");
    // Openings.
    EXPECT_EQ(OpenDataLayer((missing + ".tif").c_str()), nullptr);
    EXPECT_EQ(OpenDataLayer(junk.c_str()), nullptr);
    EXPECT_EQ(OpenDataLayer((missing + ".rlg").c_str()), nullptr);
    EXPECT_EQ(OpenDataLayer((missing + ".flt").c_str()), nullptr);
    EXPECT_EQ(OpenClassifiedLayer(junk.c_str()), nullptr);
    EXPECT_EQ(OpenDataLayerBand(junk.c_str(), 2), nullptr);
    EXPECT_EQ(OpenCellReader(junk.c_str(), 1), nullptr);
    EXPECT_EQ(OpenCellReader((missing + ".tif").c_str(), 1), nullptr);
    // Building and masks.
    LayerStartBuild(nullptr, nullptr, nullptr, 2, 2);
    // Nothing is asserted on these calls, so the empty stderr is the only check on them: null
    // handles and negative sizes must not cause a message.
    LayerRecreateBin(nullptr, nullptr, nullptr, -1, -1);
    LayerCompleteAndNormalize(nullptr, 0);
    SetMask(nullptr, -1, -1, -1);
    UnionMask(nullptr, 0);
    // Saves and streams.
    LayerSaveFast(layer, (missing + ".rlg").c_str());
    EXPECT_EQ(SaveLayer(layer, (missing + ".tif").c_str(), 1), 0);
    EXPECT_EQ(SaveLayer(layer, (missing + ".tif").c_str(), 0), 0);
    for (int32_t kind = 0; kind < 3; ++kind) {
        const double transform[6] = {0, 1, 0, 0, 0, -1};
        EXPECT_EQ(LayerStartFloatSave(kind, (missing + ".out").c_str(), "", transform, 2, 2, -1),
                  0);
        const float row[2] = {1, 2};
        // The start has just returned 0, yet a row and the completion are still sent, as by a host
        // that ignores the answer; both must stay quiet too.
        LayerSaveAddFloatRow(0, 2, row);
        LayerSaveComplete();
    }
    // Display and overlays.
    StartBuildClassifiedBitmap(-5, 0);
    EXPECT_EQ(CompleteBuildBitmap(0, 0, 1, 1), nullptr);
    EXPECT_EQ(OpenOverlay(junk.c_str()), nullptr);
    EXPECT_EQ(OpenOverlay((missing + ".shp").c_str()), nullptr);
    EXPECT_EQ(FirstOverlayPoint(overlay, "no such field", "nor this"), nullptr);
    // Coordinates.
    EstablishTransformProjection("PROJCS[\"broken\"");
    double x = 1, y = 1;
    EXPECT_EQ(TransformCoords(&x, &y), 0);
    EXPECT_EQ(ReverseTransformCoords(&x, &y), 0);
    EstablishTransformProjection("EPSG:99999999");
}

TEST(SilentEngine, NoFailingCallPrints) {
    TempDir dir;
    RasterFixture raster;
    raster.width = 2;
    raster.height = 2;
    raster.values = {1, 2, 3, 4};
    Handle layer(OpenDataLayer(WriteRaster(dir.File("small.tif"), raster).c_str()));
    ASSERT_TRUE(layer);
    // An overlay whose file is gone by the time it is read.
    const std::string lines = WriteGeometries(dir.File("gone.geojson"), {"POINT (1 1)"});
    Overlay* overlay = OpenOverlay(lines.c_str());
    ASSERT_NE(overlay, nullptr);
    std::remove(lines.c_str());

    // Capturing begins only once the fixtures exist, so anything printed while they are written
    // cannot be blamed on the engine.
    testing::internal::CaptureStderr();
    FailingCallsOfEveryFamily(dir, layer.get(), overlay);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
}

TEST(SilentEngine, TheSameFailuresThroughGdalDoPrint) {
    testing::internal::CaptureStderr();
    GDALAllRegister();
    EXPECT_EQ(GDALOpen("/no/such/folder/x.tif", GA_ReadOnly), nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    // GDAL's default handler begins its line with ERROR and a number, so this word is enough
    // whatever text follows.
    EXPECT_NE(printed.find("ERROR"), std::string::npos) << printed;
}

TEST(SilentEngine, TheHostsOwnHandlerStaysInPlace) {
    // Static, because a lambda passed as a plain C function pointer cannot capture a local.
    static int calls = 0;
    CPLPushErrorHandler([](CPLErr, CPLErrorNum, const char*) { ++calls; });
    EXPECT_EQ(OpenDataLayer("/no/such/folder/x.tif"), nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(GDALOpen("/no/such/folder/x.tif", GA_ReadOnly), nullptr);
    // The count is 0 after the engine's failed opening and 1 after GDAL's own, so the handler was
    // bypassed for the first and is still installed for the second.
    EXPECT_EQ(calls, 1);
    CPLPopErrorHandler();
}

}  // namespace
}  // namespace tessella::test
