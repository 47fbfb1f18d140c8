// The rules of the reason GetLastFailure gives: the first reason of a failed
// call is the one kept, a call that succeeds clears it even when GDAL
// complained on the way, GDAL's warnings never become it, and an opening
// during which GDAL ran out of memory fails with that reason.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/call_scope.h"
#include "support/built_layers.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Tags out of order (libtiff warns) and one strip past the end of the file
// (the read fails): 4 x 2 Byte cells.
std::vector<uint8_t> UnsortedTiffWithAMissingStrip() {
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const Entry entries[] = {
        {257, 3, 1, 2},      {256, 3, 1, 4}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
        {273, 4, 1, 100000}, {277, 3, 1, 1}, {278, 3, 1, 2}, {279, 4, 1, 8},
    };
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(static_cast<uint32_t>(std::size(entries)), 2);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 4);  // a SHORT sits in the first two bytes, little-endian
    }
    put(0, 4);
    return out;
}

TEST(ReasonRules, TheFirstReasonOfAFailedCallIsKept) {
    TempDir dir;
    Handle layer = BuildValueLayer(2, 2, {1, 2, 3, 4});
    const std::string into = dir.File("none/out.rlg");
    LayerSaveFast(layer.get(), into.c_str());
    const std::string reason = GetLastFailure();
    std::string missing = dir.File("none");
    missing.insert(missing.begin(), '\'');
    missing.append("': No such file or directory");
    EXPECT_TRUE(Contains(reason, missing)) << reason;
    EXPECT_EQ(SaveLayer(layer.get(), dir.File("none/out.tif").c_str(), 1), 0);
    EXPECT_TRUE(Contains(GetLastFailure(), "No such file or directory")) << GetLastFailure();
}

// A GeoTIFF whose metadata tag holds broken XML: GDAL says so (an error) and
// reads the raster all the same.
std::string BrokenMetadataTiff(const TempDir& dir) {
    GDALAllRegister();
    const std::string path = dir.File("broken.tif");
    GDALDatasetH made =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 2, 2, 1, GDT_Float32, nullptr);
    double transform[6] = {0, 1, 0, 2, 0, -1};
    GDALSetGeoTransform(made, transform);
    GDALSetMetadataItem(made, "KEY", "value", nullptr);
    GDALClose(made);
    std::vector<uint8_t> bytes = ReadFile(path);
    const std::string end = "</GDALMetadata>";
    const auto at = std::search(bytes.begin(), bytes.end(), end.begin(), end.end());
    if (at != bytes.end()) at[1] = '<';
    WriteFile(path, bytes);
    return path;
}

TEST(ReasonRules, ASucceedingCallClearsTheReasonThoughGdalComplained) {
    TempDir dir;
    const std::string path = BrokenMetadataTiff(dir);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    GDALDatasetH probe = GDALOpen(path.c_str(), GA_ReadOnly);
    const CPLErr complained = CPLGetLastErrorType();
    if (probe) GDALClose(probe);
    CPLPopErrorHandler();
    ASSERT_TRUE(probe);
    ASSERT_EQ(complained, CE_Failure) << "GDAL no longer complains about the broken XML";
    Handle layer(OpenDataLayer(path.c_str()));
    ASSERT_TRUE(layer);
    EXPECT_STREQ(GetLastFailure(), "");
}

TEST(ReasonRules, GdalWarningsNeverBecomeTheReason) {
    TempDir dir;
    const std::string path = dir.File("tags.tif");
    WriteFile(path, UnsortedTiffWithAMissingStrip());
    EXPECT_EQ(OpenDataLayer(path.c_str()), nullptr);
    const std::string reason = GetLastFailure();
    EXPECT_FALSE(Contains(reason, "ascending")) << reason;
    EXPECT_TRUE(Contains(reason, "cannot be read")) << reason;
}

TEST(ReasonRules, RunningOutOfMemoryInsideGdalIsNotedEvenAsAWarning) {
    struct Case {
        CPLErr level;
        CPLErrorNum number;
        const char* message;
        bool outOfMemory;
    };
    const Case cases[] = {
        {CE_Warning, CPLE_AppDefined, "TIFFReadDirectory: Out of memory", true},
        {CE_Warning, CPLE_OutOfMemory, "no directory", true},
        {CE_Failure, CPLE_AppDefined, "Failed to allocate memory for the strip array", true},
        {CE_Warning, CPLE_AppDefined, "tags are not sorted in ascending order", false},
        {CE_Debug, CPLE_AppDefined, "Out of memory", false},
    };
    for (const Case& c : cases) {
        FailureNote note;
        {
            CallScope scope(note);
            CPLError(c.level, c.number, "%s", c.message);
            EXPECT_EQ(note.LibraryRanOutOfMemory(), c.outOfMemory) << c.message;
            if (c.outOfMemory) {
                EXPECT_STREQ(note.LibraryOutOfMemoryText(), c.message);
            }
        }
    }
}

}  // namespace
}  // namespace tessella::test
