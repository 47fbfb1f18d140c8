// The output set through the C boundary, as the Python binding uses it: a
// raw grid's header goes in last and the earlier set's stale companions go,
// and an output that must be new never replaces what appeared at its path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "tessella.h"

namespace fs = std::filesystem;
using tessella::test::TempDir;

namespace {

// Abandons the set when the test ends, also when an ASSERT returns early. Declare it after the
// TempDir: locals are destroyed in reverse order, so the set is dropped while its folder still
// exists. A null set is passed on as it is.
struct SetKeeper {
    OutputSetHandle* set;
    ~SetKeeper() { AbandonOutputSet(set); }
};

// The stream is a temporary, closed at the end of the statement, so the content is written out
// before the next call looks at the file.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted because directory iteration has no fixed order. Folders are listed too, so a staging
// folder left beside the target would show up in the comparisons.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(OutputSetExports, RawGridSetReplacesTheEarlierWholeAndKeepsItsMode) {
    TempDir dir;
    for (const char* name : {"x.flt", "x.hdr", "x.prj"})
        WriteText(dir.File(name), std::string("old ") + name);
    // A mode unlike the usual 0644, so that finding it on the new header shows it was carried over
    // from the earlier file.
    ASSERT_EQ(::chmod(dir.File("x.hdr").c_str(), 0640), 0);
    SetKeeper keeper{BeginOutputSet(dir.File("x.flt").c_str())};
    ASSERT_NE(keeper.set, nullptr) << GetLastFailure();
    // A null name asks for the staged path of the target itself, here x.flt; other members are
    // asked for by name.
    WriteText(GetOutputSetStagedPath(keeper.set, nullptr), "new x.flt");
    WriteText(GetOutputSetStagedPath(keeper.set, "x.hdr"), "new x.hdr");
    // A name that leads out of the staging folder is refused with null and a reason, and the set
    // stays usable: the commit below succeeds and clears that reason.
    EXPECT_EQ(GetOutputSetStagedPath(keeper.set, "../y"), nullptr);
    EXPECT_NE(std::string(GetLastFailure()).find("plain name"), std::string::npos);
    // Without a stale list the library picks the companions to remove: x.prj goes because this set
    // did not stage a new one, while x.hdr is replaced.
    ASSERT_EQ(CommitOutputSet(keeper.set, nullptr, nullptr, 0), 1) << GetLastFailure();
    EXPECT_STREQ(GetLastFailure(), "");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"x.flt", "x.hdr"}));
    EXPECT_EQ(ReadText(dir.File("x.hdr")), "new x.hdr");
    struct stat info;
    ASSERT_EQ(::stat(dir.File("x.hdr").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // A set commits once; a second try returns 0 with a reason.
    EXPECT_EQ(CommitOutputSet(keeper.set, nullptr, nullptr, 0), 0);
    EXPECT_NE(std::string(GetLastFailure()).find("committed already"), std::string::npos);
}

TEST(OutputSetExports, AGivenStaleListIsTheOnlyOneRemoved) {
    TempDir dir;
    for (const char* name : {"y.tif", "y.tfw", "y.prj"})
        WriteText(dir.File(name), std::string("old ") + name);
    SetKeeper keeper{BeginOutputSet(dir.File("y.tif").c_str())};
    ASSERT_NE(keeper.set, nullptr) << GetLastFailure();
    WriteText(GetOutputSetStagedPath(keeper.set, ""), "new y.tif");
    // With an explicit list the default choice is off, so y.prj survives though it was not staged
    // again.
    const char* stale[] = {"y.tfw"};
    ASSERT_EQ(CommitOutputSet(keeper.set, "y.tif", stale, 1), 1) << GetLastFailure();
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"y.prj", "y.tif"}));
    EXPECT_EQ(ReadText(dir.File("y.tif")), "new y.tif");
}

// The output is a folder here, and something appears at its path between staging and commit. The
// empty folder is the telling case: a plain rename(2) of a folder over an empty one succeeds, so
// refusing it takes more than that call's own checks.
TEST(OutputSetExports, NewOutputNeverReplacesWhatAppearedAtItsPath) {
    struct Case {
        const char* what;
        void (*appear)(const std::string& path);
        int32_t committed;
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, 1},
        {"an empty folder", [](const std::string& path) { fs::create_directory(path); }, 0},
        {"a file", [](const std::string& path) { WriteText(path, "theirs"); }, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string out = dir.File("out");
        SetKeeper keeper{BeginOutputSet(out.c_str())};
        ASSERT_NE(keeper.set, nullptr) << GetLastFailure();
        const std::string staged = GetOutputSetStagedPath(keeper.set, nullptr);
        fs::create_directory(staged);
        WriteText(staged + "/tile.tif", "tile");
        c.appear(out);
        EXPECT_EQ(CommitOutputSetAsNew(keeper.set), c.committed) << c.what;
        if (c.committed) {
            EXPECT_EQ(ReadText(out + "/tile.tif"), "tile") << c.what;
        } else {
            EXPECT_NE(std::string(GetLastFailure()).find("left as it is"), std::string::npos)
                << c.what << ": " << GetLastFailure();
            EXPECT_FALSE(fs::exists(out + "/tile.tif")) << c.what;
        }
        // Abandoning before the listing removes the staging folder, so "out" must be the one name
        // left, whether committed or theirs. Clearing the pointer keeps the keeper from abandoning
        // the same handle twice.
        AbandonOutputSet(keeper.set);
        keeper.set = nullptr;
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out"}) << c.what;
    }
}
