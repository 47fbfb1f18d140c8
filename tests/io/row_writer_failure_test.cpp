// The streaming writer under failure: the file appears only at completion, a
// save broken by a failed write stays broken and says why at every later
// call, and nothing is left beside the target.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/gdal_readback.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// A north-up grid with its top left corner at (100, 230) and cells of 10, so 2 x 2 cells reach to
// (120, 210).
const double kTransform[6] = {100, 10, 0, 230, 0, -10};
// Stands in for a file that was at the target before the save. The bytes are no grid in any of the
// formats, so finding them again proves that the target was not rewritten.
const std::vector<uint8_t> kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// Lists everything in the directory, temporary files included. It is sorted because directory
// iteration has no defined order and the tests compare whole lists.
std::vector<std::string> Entries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Starts a 2 x 2 save through one of the two entry points, which differ in the type of the no-data
// value. Kind 0 writes a GeoTIFF, 1 raw cells and 2 an ASCII grid.
bool StartKind(int32_t kind, bool classified, const std::string& path) {
    return classified ? LayerStartClassifiedSave(kind, path.c_str(), "", kTransform, 2, 2, -9999)
                      : LayerStartFloatSave(kind, path.c_str(), "", kTransform, 2, 2, -9999.0f);
}

struct SinkCase {
    const char* name;
    int32_t kind;
    bool classified;
    bool intRows;
};

// GoogleTest finds this overload by its name and signature and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const SinkCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamedSave : public ::testing::TestWithParam<SinkCase> {
  protected:
    // The open save belongs to the library and not to this object, so one left open by a failed
    // ASSERT would carry over into the next test. TearDown also runs before dir is destroyed, so
    // the save ends while its directory is still there.
    void TearDown() override { LayerSaveComplete(); }
    // The row type follows the parameter, so one test body drives both row entry points.
    void AddRow(int32_t row) {
        const float values[2] = {1.5f, 2.5f};
        const int32_t codes[2] = {1, 2};
        if (GetParam().intRows)
            LayerSaveAddIntRow(row, 2, codes);
        else
            LayerSaveAddFloatRow(row, 2, values);
    }
    TempDir dir;
};

TEST_P(StreamedSave, TheFileAppearsOnlyAtCompletion) {
    const std::string fresh = dir.File("fresh.out");
    ASSERT_TRUE(StartKind(GetParam().kind, GetParam().classified, fresh));
    AddRow(0);
    AddRow(1);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // The only entry is the temporary file, so it sits in the target's own directory, where a
    // rename over the target stays within one file system.
    EXPECT_EQ(Entries(dir).size(), 1u) << "one temporary file while the save is open";
    LayerSaveComplete();
    EXPECT_STREQ(GetLastFailure(), "");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"fresh.out"});

    const std::string earlier = dir.File("earlier.out");
    WriteFile(earlier, kEarlier);
    ASSERT_TRUE(StartKind(GetParam().kind, GetParam().classified, earlier));
    AddRow(0);
    AddRow(1);
    EXPECT_EQ(ReadFile(earlier), kEarlier) << "untouched while the save is open";
    LayerSaveComplete();
    // The same rows give the same bytes whether or not a file was there before, so nothing of the
    // earlier content remains.
    EXPECT_EQ(ReadFile(earlier), ReadFile(fresh));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"earlier.out", "fresh.out"}));
}

// A save the host never completes leaves no temporary file when the library
// goes away with its process. The child loads the shared library as a host
// does and unloads it, which runs the library's own exit-time clean-up.
TEST_P(StreamedSave, AnAbandonedSaveLeavesNothingWhenTheLibraryGoes) {
    const std::string path = dir.File("abandoned.out");
    WriteFile(path, kEarlier);
    // fork copies unflushed stdio buffers, and text still waiting in them could then be printed by
    // both processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        void* library = dlopen(TESSELLA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library) _exit(2);
        using FloatStart =
            uint8_t (*)(int32_t, const char*, const char*, const double*, int32_t, int32_t, float);
        using ClassifiedStart = uint8_t (*)(int32_t, const char*, const char*, const double*,
                                            int32_t, int32_t, int32_t);
        using FloatRow = void (*)(int32_t, int32_t, const float*);
        using IntRow = void (*)(int32_t, int32_t, const int32_t*);
        // The calls go through pointers looked up in the loaded library, because the save must be
        // opened in the instance that dlclose unloads. Each alias above has to match the exported
        // signature, since the cast checks nothing.
        auto floatStart = reinterpret_cast<FloatStart>(dlsym(library, "LayerStartFloatSave"));
        auto classifiedStart =
            reinterpret_cast<ClassifiedStart>(dlsym(library, "LayerStartClassifiedSave"));
        auto floatRow = reinterpret_cast<FloatRow>(dlsym(library, "LayerSaveAddFloatRow"));
        auto intRow = reinterpret_cast<IntRow>(dlsym(library, "LayerSaveAddIntRow"));
        if (!floatStart || !classifiedStart || !floatRow || !intRow) _exit(3);
        const SinkCase& c = GetParam();
        const bool started =
            c.classified ? classifiedStart(c.kind, path.c_str(), "", kTransform, 2, 2, -9999)
                         : floatStart(c.kind, path.c_str(), "", kTransform, 2, 2, -9999.0f);
        if (!started) _exit(4);
        const float values[2] = {1.5f, 2.5f};
        const int32_t codes[2] = {1, 2};
        if (c.intRows)
            intRow(0, 2, codes);
        else
            floatRow(0, 2, values);
        // Two entries are the earlier file and the temporary one. This has to be counted before
        // dlclose, whose clean-up should remove the second; without it the test would also pass if
        // no temporary file had ever been made.
        const bool open = Entries(dir).size() == 2;
        dlclose(library);
        // _exit skips the destructors and exit handlers the child inherited from the test process,
        // so objects such as dir are cleaned up by the parent alone.
        _exit(open ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A crash during the unloading ends the child by a signal, which is reported here apart from
    // the numbered exit codes.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2-4: the library did not start, 5: no temporary file";
    EXPECT_EQ(ReadFile(path), kEarlier);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"abandoned.out"});
}

// Each of the three formats runs with float rows into a float save and integer rows into a
// classified save. The names become part of the test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Sinks, StreamedSave,
                         ::testing::Values(SinkCase{"RawFloat", 1, false, false},
                                           SinkCase{"RawInt", 1, true, true},
                                           SinkCase{"AsciiFloat", 2, false, false},
                                           SinkCase{"AsciiInt", 2, true, true},
                                           SinkCase{"GeoTiffFloat", 0, false, false},
                                           SinkCase{"GeoTiffInt", 0, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class StreamedSaveBroken : public ::testing::Test {
  protected:
    // Ends a save that a failed ASSERT left open or broken, as its state and reason would
    // otherwise reach the next test.
    void TearDown() override { LayerSaveComplete(); }
    TempDir dir;
};

// GDAL refuses a row outside the grid; the save is then broken: its
// temporary file goes at once and the earlier file stays.
TEST_F(StreamedSaveBroken, ARowOutsideTheGeoTiffBreaksItUntilCompleted) {
    const std::string path = dir.File("grid.tif");
    WriteFile(path, kEarlier);
    ASSERT_TRUE(LayerStartFloatSave(0, path.c_str(), "", kTransform, 2, 2, -9999.0f));
    const float row[2] = {1, 2};
    // A good row first shows that the save works and reports no failure, so the break can only
    // come from the row after it.
    LayerSaveAddFloatRow(0, 2, row);
    EXPECT_STREQ(GetLastFailure(), "");
    // Rows count from 0, so 2 is the first index past a grid of two rows.
    LayerSaveAddFloatRow(2, 2, row);
    const std::string reason = GetLastFailure();
    EXPECT_EQ(reason, "row 2 of 2 cells is outside the 2 x 2 grid of '" + path +
                          "'; the earlier file is kept");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"grid.tif"}) << "the temporary file went";
    // Row 1 would fit the grid, but a broken save takes no more rows: the call repeats the first
    // reason instead of replacing it. The integer entry point below does the same.
    LayerSaveAddFloatRow(1, 2, row);
    EXPECT_EQ(GetLastFailure(), reason) << "a later row call repeats why";
    const int32_t codes[2] = {1, 2};
    LayerSaveAddIntRow(1, 2, codes);
    EXPECT_EQ(GetLastFailure(), reason);
    LayerSaveComplete();
    EXPECT_EQ(GetLastFailure(), reason) << "the completion tells the host";
    EXPECT_EQ(ReadFile(path), kEarlier);
    // The completion has ended the broken save, so this row finds nothing open. It is ignored, and
    // the old reason is gone.
    LayerSaveAddFloatRow(1, 2, row);
    EXPECT_STREQ(GetLastFailure(), "") << "nothing is open any more";
}

TEST_F(StreamedSaveBroken, AStartAfterABrokenSaveBeginsAfresh) {
    const std::string broken = dir.File("broken.tif");
    ASSERT_TRUE(LayerStartFloatSave(0, broken.c_str(), "", kTransform, 2, 2, 0));
    const float row[2] = {1, 2};
    LayerSaveAddFloatRow(-1, 2, row);
    EXPECT_STRNE(GetLastFailure(), "");
    const std::string next = dir.File("next.raw");
    // No completion comes between the two saves: the start itself has to drop the broken one and
    // its reason. Raw output also accepts a null projection and a null transform, whereas the
    // ASCII grid refuses to start without a transform.
    ASSERT_TRUE(LayerStartFloatSave(1, next.c_str(), nullptr, nullptr, 2, 1, 0));
    EXPECT_STREQ(GetLastFailure(), "") << "the broken save's reason is not the new start's";
    LayerSaveAddFloatRow(0, 2, row);
    LayerSaveComplete();
    EXPECT_STREQ(GetLastFailure(), "");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"next.raw"});
}

// A negative count and missing cells are caught as bad arguments before anything is written, so
// unlike a row outside a GeoTIFF they leave the save usable. The good row that follows is accepted
// and clears the message.
TEST_F(StreamedSaveBroken, ARefusedRowSaysWhyWithoutBreakingTheSave) {
    const std::string path = dir.File("rows.raw");
    ASSERT_TRUE(LayerStartFloatSave(1, path.c_str(), nullptr, nullptr, 2, 1, 0));
    const float row[2] = {1, 2};
    LayerSaveAddFloatRow(0, -3, row);
    EXPECT_STREQ(GetLastFailure(), "a row of -3 cells is not written");
    LayerSaveAddFloatRow(0, 2, nullptr);
    EXPECT_STREQ(GetLastFailure(), "a row without its cells is not written");
    LayerSaveAddFloatRow(0, 2, row);
    LayerSaveComplete();
    EXPECT_STREQ(GetLastFailure(), "");
    // Two float cells of 4 bytes each make 8, so the refused rows added nothing to the file.
    EXPECT_EQ(ReadFile(path).size(), 8u);
}

// A host that streams on after a start it did not check, or completes its
// save whatever became of the start, still learns why nothing was saved: the
// rows and the completion repeat the start's reason, and the completion ends
// it.
TEST_F(StreamedSaveBroken, AFailedStartsReasonOutlivesTheRowsAndTheCompletion) {
    // The cases cover failures from the file system and from the arguments, and each is tried with
    // both start functions.
    struct Case {
        const char* name;
        int32_t kind;
        std::string path;
        const double* transform;
    };
    const Case cases[] = {
        {"raw rows into a missing folder", 1, dir.File("missing/grid.raw"), kTransform},
        {"ASCII grid into a missing folder", 2, dir.File("missing/grid.asc"), kTransform},
        {"GeoTIFF into a missing folder", 0, dir.File("missing/grid.tif"), kTransform},
        {"ASCII grid without a geotransform", 2, dir.File("grid.asc"), nullptr},
        {"no path", 1, "", kTransform},
    };
    const float row[2] = {1, 2};
    const int32_t codes[2] = {1, 2};
    for (const Case& c : cases) {
        for (bool classified : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (classified ? ", classified" : ", float"));
            const bool started =
                classified
                    ? LayerStartClassifiedSave(c.kind, c.path.c_str(), "", c.transform, 2, 1, -9999)
                    : LayerStartFloatSave(c.kind, c.path.c_str(), "", c.transform, 2, 1, -9999.0f);
            // ASSERT, because the checks below compare with the reason of a failed start and mean
            // nothing if a save is open.
            ASSERT_FALSE(started);
            const std::string reason = GetLastFailure();
            ASSERT_NE(reason, "");
            LayerSaveAddFloatRow(0, 2, row);
            EXPECT_EQ(GetLastFailure(), reason) << "after a row";
            // Both row types are sent whichever start failed, as the reason must be repeated by
            // either call.
            LayerSaveAddIntRow(0, 2, codes);
            EXPECT_EQ(GetLastFailure(), reason) << "after a row";
            LayerSaveComplete();
            EXPECT_EQ(GetLastFailure(), reason) << "after the completion";
            // The first completion still reports the reason and then forgets it, so a second one
            // finds nothing and leaves the message empty.
            LayerSaveComplete();
            EXPECT_STREQ(GetLastFailure(), "") << "the completion ended it";
            EXPECT_EQ(Entries(dir), std::vector<std::string>{}) << "nothing was written";
        }
    }
    const std::string next = dir.File("next.raw");
    // This failed start is deliberately not completed, so the next start has to clear its reason
    // without help.
    EXPECT_FALSE(LayerStartFloatSave(1, dir.File("missing/x.raw").c_str(), "", nullptr, 2, 1, 0));
    ASSERT_TRUE(LayerStartFloatSave(1, next.c_str(), "", nullptr, 2, 1, 0))
        << "a start after a failed one begins afresh";
    LayerSaveAddFloatRow(0, 2, row);
    LayerSaveComplete();
    EXPECT_STREQ(GetLastFailure(), "");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"next.raw"});
}

// A line buffer that cannot grow used to drop its row silently; now the save
// breaks with a reason. The address-space limit makes the allocation fail
// for real, in a child process; the sanitizers reserve too much address
// space for such a limit.
TEST_F(StreamedSaveBroken, AnAsciiLineThatCannotBeHeldBreaksTheSave) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit does not work under the sanitizers";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    GTEST_SKIP() << "an address-space limit does not work under the sanitizers";
#endif
#endif
    const std::string path = dir.File("wide.asc");
    WriteFile(path, kEarlier);
    const std::string reasonFile = dir.File("reason.txt");
    // 1 << 22 is 4194304 cells, so 200 MB comes to about 48 bytes of text buffer for each cell.
    const int32_t cols = 1 << 22;  // a line of about 200 MB
    // Allocated before the fork, so the child already has the cells when its limit is set and
    // needs no further memory for them.
    std::vector<float> cells(static_cast<std::size_t>(cols), 1.0f);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The save starts before the limit is set, so opening the file cannot be what fails.
        if (!LayerStartFloatSave(2, path.c_str(), nullptr, kTransform, cols, 1, 0)) _exit(2);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        std::FILE* status = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!status || std::fscanf(status, "%lu", &pages) != 1) _exit(3);
        std::fclose(status);
        // The first number in statm is the whole address space in pages. Adding 64 MiB leaves room
        // for small allocations such as the messages, but far less than the line needs.
        limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (64 << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        LayerSaveAddFloatRow(0, cols, cells.data());
        const std::string afterRow = GetLastFailure();
        LayerSaveComplete();
        const std::string afterComplete = GetLastFailure();
        // The child cannot report through the parent's GoogleTest, so it hands both messages over
        // in a file, separated by a newline, and the parent compares them.
        std::FILE* out = std::fopen(reasonFile.c_str(), "w");
        if (!out) _exit(4);
        std::fprintf(out, "%s\n%s", afterRow.c_str(), afterComplete.c_str());
        std::fclose(out);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::vector<uint8_t> bytes = ReadFile(reasonFile);
    const std::string reasons(bytes.begin(), bytes.end());
    const std::string reason = "out of memory for a line of " + std::to_string(cols) +
                               " cells while writing '" + path + "'; the earlier file is kept";
    EXPECT_EQ(reasons, reason + "\n" + reason);
    EXPECT_EQ(ReadFile(path), kEarlier);
    // reason.txt was written by the child itself; apart from it only the earlier file remains, so
    // the temporary file went when the save broke.
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"reason.txt", "wide.asc"}));
}

}  // namespace
}  // namespace tessella::test
