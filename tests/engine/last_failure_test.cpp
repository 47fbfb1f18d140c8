// The failure channel: a failed call says why, a successful one clears the
// reason, and GDAL's own complaints never reach the host's stderr.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella::test {
namespace {

// The numbers come from the header at compile time and the text from the library at run time, so a
// library that does not belong to the header is noticed.
TEST(LastFailure, VersionMatchesTheHeader) {
    const std::string expected = std::to_string(TESSELLA_VERSION_MAJOR) + "." +
                                 std::to_string(TESSELLA_VERSION_MINOR) + "." +
                                 std::to_string(TESSELLA_VERSION_PATCH);
    EXPECT_EQ(GetTessellaVersion(), expected);
}

// Needs a state in which no earlier call has failed; the version test above leaves none behind.
TEST(LastFailure, EmptyBeforeAnyFailure) {
    EXPECT_STREQ(GetLastFailure(), "");
}

TEST(LastFailure, FailedOpenSaysWhyAndSuccessClearsIt) {
    TempDir dir;
    const std::string missing = dir.File("missing.tif");
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenDataLayer(missing.c_str()), nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "") << "GDAL's message reached stderr";
    const std::string reason = GetLastFailure();
    // The path must appear whole and in quotes, so the host can show the reason to a user as it
    // stands.
    EXPECT_NE(reason.find("cannot open '" + missing + "'"), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;

    RasterFixture raster;
    raster.width = 2;
    raster.height = 1;
    raster.values = {1, 2};
    const std::string good = WriteRaster(dir.File("good.tif"), raster);
    // The failure above left a reason, so the empty text after this opening shows that success
    // removed it.
    Handle layer(OpenDataLayer(good.c_str()));
    ASSERT_TRUE(layer);
    EXPECT_STREQ(GetLastFailure(), "");
}

TEST(LastFailure, NullPathsFailWithAReason) {
    EXPECT_EQ(OpenDataLayer(nullptr), nullptr);
    EXPECT_STRNE(GetLastFailure(), "");
    // Here the file name is given and the layer is null; the save answers 0 instead of touching
    // the layer.
    EXPECT_EQ(SaveLayer(nullptr, "x.tif", 1), 0);
    EXPECT_STRNE(GetLastFailure(), "");
}

}  // namespace
}  // namespace tessella::test
