// Sets of files staged in a private folder and put in place as a whole: the
// journal a killed commit leaves is completed by the next save, leftovers
// nobody holds go, a live save's folder stays.
#include "platform/file_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tessella {
namespace {

namespace fs = std::filesystem;

std::string Text(const std::string& path) {
    const auto bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void Stage(const FileSet& set, const std::string& name, const std::string& text) {
    const int fd = set.CreateFile(name);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// The earlier set: a grid, its header (the key) and its projection.
void PlantEarlierSet(const test::TempDir& dir) {
    test::WriteText(dir.File("g.flt"), "old cells");
    test::WriteText(dir.File("g.hdr"), "old header");
    test::WriteText(dir.File("g.prj"), "old system");
}

TEST(FileSet, CommitReplacesTheWholeSetAndRemovesStaleCompanions) {
    test::TempDir dir;
    PlantEarlierSet(dir);
    FileSet set;
    ASSERT_TRUE(set.Begin(PlaceOf(dir.File("g.flt"))));
    Stage(set, "g.flt", "new cells");
    Stage(set, "g.hdr", "new header");
    ASSERT_TRUE(set.Commit("g.hdr", {"g.prj", "g.aux.xml"}));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"g.flt", "g.hdr"}))
        << "the earlier projection describes cells that are gone";
    EXPECT_EQ(Text(dir.File("g.flt")), "new cells");
    EXPECT_EQ(Text(dir.File("g.hdr")), "new header");
}

// Which set the folder holds: "old", "new", "none" (the key is gone, so
// nothing opens) or "mixed".
std::string SetState(const test::TempDir& dir) {
    if (!fs::exists(dir.File("g.hdr"))) return "none";
    const std::string header = Text(dir.File("g.hdr"));
    const std::string cells = Text(dir.File("g.flt"));
    if (header == "old header" && cells == "old cells" && fs::exists(dir.File("g.prj")))
        return "old";
    if (header == "new header" && cells == "new cells" && !fs::exists(dir.File("g.prj")))
        return "new";
    return "mixed";
}

// A commit killed at any instant: the set that opens is the earlier or the
// new one, never a mix, and the next save of the target leaves the whole
// earlier or the whole new set and no leftover.
TEST(FileSet, AKilledCommitLeavesAWholeSetOnceTheNextSaveBegins) {
    int seen[2] = {0, 0};
    for (int instant = 0; instant < 24; ++instant) {
        test::TempDir dir;
        PlantEarlierSet(dir);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FileSet set;
            if (!set.Begin(PlaceOf(dir.File("g.flt")))) _exit(1);
            Stage(set, "g.flt", "new cells");
            Stage(set, "g.hdr", "new header");
            [[maybe_unused]] const ssize_t told = write(ready[1], "r", 1);
            set.Commit("g.hdr", {"g.prj"});
            pause();
        }
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        usleep(static_cast<useconds_t>(instant * 211 % 4000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_NE(SetState(dir), "mixed") << "instant " << instant;
        RemoveLeftovers(PlaceOf(dir.File("g.flt")));
        const std::string after = SetState(dir);
        EXPECT_TRUE(after == "old" || after == "new") << after << ", instant " << instant;
        ++seen[after == "new"];
        for (const std::string& name : Names(dir.path()))
            EXPECT_EQ(name.find(".tessella-"), std::string::npos)
                << name << ", instant " << instant;
    }
    std::printf("killed commits: %d left the earlier set, %d the new one\n", seen[0], seen[1]);
}

TEST(FileSet, LeftoversGoButALiveSavesFolderStays) {
    test::TempDir dir;
    const std::string target = dir.File("t.dat");
    // A killed save: its folder is there, its lock went with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileSet set;
        if (!set.Begin(PlaceOf(target))) _exit(1);
        Stage(set, "t.dat", "half");
        kill(getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(Names(dir.path()).size(), 1u);
    // Another target's leftover, and a file of the same prefix that is no
    // folder, are not this save's to remove.
    fs::create_directory(dir.File(".other.dat.tessella-AAAAAAAAAAAA"));
    test::WriteText(dir.File(LeftoverPrefix("t.dat") + "plain"), "not ours to judge");

    FileSet live;
    ASSERT_TRUE(live.Begin(PlaceOf(target)));
    EXPECT_EQ(Names(dir.path()).size(), 3u) << "the killed save's folder is gone";
    FileSet second;
    ASSERT_TRUE(second.Begin(PlaceOf(target)));
    EXPECT_TRUE(fs::exists(live.Folder())) << "a folder whose save is alive stays";
    Stage(live, "t.dat", "done");
    ASSERT_TRUE(live.Commit("t.dat", {}));
    EXPECT_EQ(Text(target), "done");
}

TEST(FileSet, NamesAreUnpredictableAndPrivate) {
    test::TempDir dir;
    const TargetPlace place = PlaceOf(dir.File("t.dat"));
    FileSet a, b;
    ASSERT_TRUE(a.Begin(place));
    ASSERT_TRUE(b.Begin(place));
    EXPECT_NE(a.Folder(), b.Folder());
    EXPECT_EQ(fs::path(a.Folder()).filename().string().rfind(LeftoverPrefix("t.dat"), 0), 0u);
    struct stat info;
    ASSERT_EQ(stat(a.Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const int fd = a.CreateFile("t.dat");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "private until complete";
    close(fd);
    EXPECT_LT(a.CreateFile("t.dat"), 0) << "created exclusively";
}

}  // namespace
}  // namespace tessella
