// Overlays hold no file open: a host that opens many, loading some and never
// loading others, keeps its descriptor count; points and paths stay valid
// after the dataset is closed, and a load reads the file the opening named
// even when the host has changed its working folder in between.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/vector_fixtures.h"
#include "tessella.h"

namespace tessella::test {
namespace {

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(OverlayDescriptors, ManyOverlaysOpenedAndLoadedHoldNoDescriptor) {
    TempDir dir;
    const std::string path =
        WriteVector(dir.File("sites.gpkg"), "GPKG",
                    {{"sites",
                      {"height"},
                      {"label"},
                      {{"POINT (1 2)", {"10", "a"}}, {"LINESTRING (0 0, 3 4)", {}}}}});
    // The first opening registers the drivers, which may keep files of their own.
    ASSERT_NE(OpenOverlay(path.c_str()), nullptr);
    const int before = OpenDescriptors();
    for (int i = 0; i < 200; ++i) {
        Overlay* overlay = OpenOverlay(path.c_str());
        ASSERT_NE(overlay, nullptr) << i;
        if (i % 2) continue;  // half of them are never loaded
        OverlayPoint* point = FirstOverlayPoint(overlay, "height", "label");
        ASSERT_NE(point, nullptr) << i;
        EXPECT_EQ(GetOverlayPointData(point), 10.0);
        ASSERT_NE(FirstOverlayPath(overlay), nullptr);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(OverlayDescriptors, LoadReadsTheFileOpenedWhateverTheWorkingFolder) {
    TempDir dir, elsewhere;
    WriteGeometries(dir.File("lines.geojson"), {"LINESTRING (5 6, 7 8)"});
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Overlay* overlay = OpenOverlay("lines.geojson");
    std::filesystem::current_path(elsewhere.path());
    ASSERT_NE(overlay, nullptr);
    FirstOverlayPoint(overlay, nullptr, nullptr);
    std::filesystem::current_path(home);
    EXPECT_STREQ(GetLastFailure(), "");
    OverlayPath* path = FirstOverlayPath(overlay);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(GetOverlayPathPointX(path, 1), 7.0);
}

TEST(OverlayDescriptors, AFileGoneBeforeTheLoadGivesEmptyListsAndAReason) {
    TempDir dir;
    const std::string path = WriteGeometries(dir.File("gone.geojson"), {"POINT (1 1)"});
    Overlay* overlay = OpenOverlay(path.c_str());
    ASSERT_NE(overlay, nullptr);
    std::filesystem::remove(path);
    EXPECT_EQ(FirstOverlayPoint(overlay, nullptr, nullptr), nullptr);
    EXPECT_NE(std::string(GetLastFailure()).find("cannot reopen the overlay"), std::string::npos)
        << GetLastFailure();
    EXPECT_EQ(FirstOverlayPath(overlay), nullptr);
}

}  // namespace
}  // namespace tessella::test
