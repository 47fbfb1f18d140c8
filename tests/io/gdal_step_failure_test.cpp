// Every GDAL step of a GeoTIFF save is examined: a failure of any one of
// them (made on purpose, support/gdal_faults) fails the save with a reason,
// keeps the earlier file byte for byte and leaves no temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/gdal_faults.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// Makes one GDAL call fail during a GeoTIFF save and checks that the save reports it, leaves the
// earlier file untouched and adds nothing to the folder. Every way of saving in kPaths is combined
// with every step in kFaults. The save functions share the SaveRun signature, so a single test
// body drives them all. These seven bytes are the earlier file at the target path; they are no
// GeoTIFF, so they cannot be confused with a finished save.
const std::vector<uint8_t> kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
const std::vector<double> kTransform = {500000, 30, 0, 4650000, 0, -30};

// Sorted because a directory is listed in no fixed order, and the test compares the whole list.
std::vector<std::string> Entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The source lies in the same folder as the target, so the test's listing has to include
// source.tif. It is opened before a fault is armed, and its own GDAL calls at opening are
// therefore not counted.
Handle OpenSource(const TempDir& dir, bool classified) {
    RasterFixture fixture;
    fixture.width = 4;
    fixture.height = 3;
    fixture.type = GDT_Byte;
    fixture.values = {1, 2, 3, 4, 4, 3, 2, 1, 1, 1, 2, 2};
    fixture.geoTransform = kTransform;
    fixture.projectionWkt = UtmWkt(33);
    const std::string path = WriteRaster(dir.File("source.tif"), fixture);
    return Handle(classified ? OpenClassifiedLayer(path.c_str()) : OpenDataLayer(path.c_str()));
}

// One save into out; true when it reported success (a streamed save: when
// every call left GetLastFailure empty).
using SaveRun = bool (*)(LayerHandle* layer, const std::string& out);

// The last argument chooses what is written: 1 asks for float cells, 0 in SaveBins for bins.
bool SaveFloat(LayerHandle* layer, const std::string& out) {
    return SaveLayer(layer, out.c_str(), 1) != 0;
}
bool SaveBins(LayerHandle* layer, const std::string& out) {
    return SaveLayer(layer, out.c_str(), 0) != 0;
}

// Sends three rows through the streamed save. The layer is not involved: the rows are made here,
// and the flag picks the integer or the float calls.
bool Stream(const std::string& out, bool classified) {
    const std::string wkt = UtmWkt(33);
    const bool started =
        classified
            ? LayerStartClassifiedSave(0, out.c_str(), wkt.c_str(), kTransform.data(), 4, 3, -9999)
            : LayerStartFloatSave(0, out.c_str(), wkt.c_str(), kTransform.data(), 4, 3, -9999.0f);
    if (!started) return false;  // GetLastFailure says why
    bool clean = true;
    for (int32_t r = 0; r < 3; ++r) {
        const float values[4] = {1, 2, 3, 4};
        const int32_t codes[4] = {1, 2, 3, 4};
        if (classified)
            LayerSaveAddIntRow(r, 4, codes);
        else
            LayerSaveAddFloatRow(r, 4, values);
        // The row calls' outcome is read from GetLastFailure after each one. A failure is
        // remembered in clean, so later rows cannot hide it.
        clean = clean && !*GetLastFailure();
    }
    // Called after a failed row as well, to end the save before another one starts. The reason
    // must outlast this call, since the test reads it afterwards.
    LayerSaveComplete();
    return clean && !*GetLastFailure();
}

// The layer parameter is unused and only makes the function fit SaveRun.
bool StreamFloat(LayerHandle*, const std::string& out) {
    return Stream(out, false);
}
bool StreamClassified(LayerHandle*, const std::string& out) {
    return Stream(out, true);
}

struct SavePath {
    const char* name;
    bool classifiedSource;
    SaveRun run;
};

// The fault hits the nth call of one kind, counted from the moment it is armed. The reason is
// compared only at its start, because the path and GDAL's own words follow.
struct StepFault {
    const char* name;
    GdalCall call;
    int nth;
    const char* reasonStart;  // what the reason begins with
};

const SavePath kPaths[] = {
    {"SaveLayerFloat", false, SaveFloat},
    {"SaveLayerBins", false, SaveBins},
    {"SaveLayerBinsOnlyAsFloat", true, SaveFloat},
    {"StreamFloatRows", false, StreamFloat},
    {"StreamClassifiedIntRows", false, StreamClassified},
};

// The grid has three rows and each is written by its own call, so the first RasterIO call is row 0
// and the third is row 2, the last one before the close.
const StepFault kFaults[] = {
    {"Create", GdalCall::kCreate, 1, "cannot create the GeoTIFF"},
    {"GeoTransform", GdalCall::kGeoTransform, 1, "cannot set the geotransform of"},
    {"Projection", GdalCall::kProjection, 1, "cannot set the projection of"},
    {"Band", GdalCall::kBand, 1, "no band 1 in the new GeoTIFF"},
    {"NoData", GdalCall::kNoData, 1, "cannot set the no-data value of"},
    {"FirstRow", GdalCall::kRasterIO, 1, "cannot write row 0 of"},
    {"LastRow", GdalCall::kRasterIO, 3, "cannot write row 2 of"},
    {"Close", GdalCall::kClose, 1, "cannot finish the GeoTIFF"},
};

void PrintTo(const SavePath& path, std::ostream* os) {
    *os << path.name;
}
void PrintTo(const StepFault& fault, std::ostream* os) {
    *os << fault.name;
}

// Five save paths times eight faults make 40 tests.
class GdalStepFailure : public ::testing::TestWithParam<std::tuple<SavePath, StepFault>> {};

TEST_P(GdalStepFailure, FailsTheSaveAndKeepsTheEarlierFile) {
    const auto& [path, fault] = GetParam();
    TempDir dir;
    Handle layer = OpenSource(dir, path.classifiedSource);
    ASSERT_TRUE(layer);
    const std::string out = dir.File("out.tif");
    WriteFile(out, kEarlier);
    bool reported = false;
    {
        // The block limits the fault's life: it must be gone before the second save below, and
        // Fired has to be asked while it still exists. Without that check, a save that skipped the
        // step would fail later with a misleading message.
        GdalFault armed(fault.call, fault.nth);
        reported = path.run(layer.get(), out);
        ASSERT_TRUE(armed.Fired()) << "the save never reached the step";
    }
    EXPECT_FALSE(reported);
    const std::string reason = GetLastFailure();
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(reason.rfind(fault.reasonStart, 0), 0u) << reason;
    EXPECT_NE(reason.find("'" + out + "'"), std::string::npos) << reason;
    EXPECT_NE(reason.find("injected failure"), std::string::npos) << "GDAL's words: " << reason;
    EXPECT_NE(reason.find("the earlier file is kept"), std::string::npos) << reason;
    EXPECT_EQ(ReadFile(out), kEarlier);
    // A temporary file left behind would show up as a third name.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"out.tif", "source.tif"}));

    // Without the fault the same save succeeds.
    EXPECT_TRUE(path.run(layer.get(), out)) << GetLastFailure();
    // Shows that the second save really replaced the file, and that the failed one left nothing
    // that blocks the next.
    EXPECT_NE(ReadFile(out), kEarlier);
}

INSTANTIATE_TEST_SUITE_P(Steps, GdalStepFailure,
                         ::testing::Combine(::testing::ValuesIn(kPaths),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                             // Joins both names, as in SaveLayerFloat_Create, so a failing test
                             // tells the path and the step.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tessella::test
