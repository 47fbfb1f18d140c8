// Sets of files staged in a private folder and put in place as a whole: the
// journal a killed commit leaves is completed by the next save, leftovers
// nobody holds go, a live save's folder stays.
#include "platform/file_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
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

// Leftovers of killed set commits, built by hand as a kill leaves them at
// each step, with and without a save by someone else in between: the sweep
// finishes the journal only while the target holds what the journal was
// written against, and never touches a set that came after it.
struct Leftover {
    const char* name;
    bool keyMovedOut;     // the earlier key waits in old/
    bool cellsMovedIn;    // the new cells are in place, the key not yet
    bool othersSetSince;  // another save put a whole set there afterwards
    const char* expected;
};

const Leftover kLeftovers[] = {
    {"JournalOnly", false, false, false, "new"},
    {"EarlierKeyOut", true, false, false, "new"},
    {"NewCellsIn", true, true, false, "new"},
    {"JournalOnlyThenAnotherSave", false, false, true, "other"},
    {"EarlierKeyOutThenAnotherSave", true, false, true, "other"},
    {"NewCellsInThenAnotherSave", true, true, true, "other"},
};

std::string SetStateWithOthers(const test::TempDir& dir) {
    if (fs::exists(dir.File("g.hdr")) && Text(dir.File("g.hdr")) == "other header")
        return Text(dir.File("g.flt")) == "other cells" ? "other" : "mixed";
    return SetState(dir);
}

void WriteAt(const std::string& path, const std::string& text) {
    test::WriteText(path, text);
}

// The folder a set commit of g.flt's header and cells leaves once its
// journal is written, its earlier files moved as far as `at` says.
std::string BuildLeftover(const test::TempDir& dir, const Leftover& at) {
    const std::string folder = dir.File(LeftoverPrefix("g.flt") + "handmade0000");
    fs::create_directory(folder);
    fs::create_directory(folder + "/new");
    fs::create_directory(folder + "/old");
    WriteAt(folder + "/new/g.flt", "new cells");
    WriteAt(folder + "/new/g.hdr", "new header");
    struct stat key;
    EXPECT_EQ(stat(dir.File("g.hdr").c_str(), &key), 0);
    const std::string identity = "1 " + std::to_string(key.st_dev) + " " +
                                 std::to_string(key.st_ino) + " " + std::to_string(key.st_size) +
                                 " " + std::to_string(key.st_mtim.tv_sec) + " " +
                                 std::to_string(key.st_mtim.tv_nsec);
    std::string journal = "e" + identity + '\0';
    for (const char* name : {"g.hdr", "g.prj"})
        journal += std::string("o") + name + '\0';
    for (const char* name : {"g.flt", "g.hdr"})
        journal += std::string("m") + name + '\0';
    WriteAt(folder + "/journal", journal);
    if (at.keyMovedOut) {
        fs::rename(dir.File("g.hdr"), folder + "/old/g.hdr");
        fs::rename(dir.File("g.prj"), folder + "/old/g.prj");
    }
    if (at.cellsMovedIn) fs::rename(folder + "/new/g.flt", dir.File("g.flt"));
    return folder;
}

// Another save of the same target that made no sweep: the whole set it
// wrote replaces the files, as the kernel's renames leave them.
void SaveOtherSet(const test::TempDir& dir) {
    WriteAt(dir.File("g.flt.other"), "other cells");
    WriteAt(dir.File("g.hdr.other"), "other header longer than the earlier");
    fs::rename(dir.File("g.flt.other"), dir.File("g.flt"));
    fs::rename(dir.File("g.hdr.other"), dir.File("g.hdr"));
    WriteAt(dir.File("g.hdr"), "other header");
}

// Both ways a leftover is met: the next save's sweep, and an opening, which
// finds the folder by one listing and must still finish it.
struct Finisher {
    const char* name;
    void (*finish)(const std::string& target);
};

const Finisher kFinishers[] = {
    {"sweep", [](const std::string& target) { RemoveLeftovers(PlaceOf(target)); }},
    {"opening", [](const std::string& target) { CompleteInterruptedSave(target); }},
};

TEST(FileSet, AKilledSetCommitIsFinishedOnlyOverItsOwnTarget) {
    for (const Finisher& by : kFinishers)
        for (const Leftover& at : kLeftovers) {
            test::TempDir dir;
            PlantEarlierSet(dir);
            BuildLeftover(dir, at);
            if (at.othersSetSince) SaveOtherSet(dir);
            // Anyone may hold a lock on a shared folder: the sweep goes on.
            const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_EQ(flock(held, LOCK_EX), 0);
            by.finish(dir.File("g.flt"));
            close(held);
            EXPECT_EQ(SetStateWithOthers(dir), at.expected) << at.name << " by " << by.name;
            for (const std::string& name : Names(dir.path()))
                EXPECT_EQ(name.find(".tessella-"), std::string::npos)
                    << name << ", " << at.name << " by " << by.name;
        }
}

// Another user's save never sweeps ours; ours, later, finds the target is
// no longer what its journal was written against and leaves it.
TEST(FileSet, AnotherUsersSaveInBetweenIsKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    PlantEarlierSet(dir);
    const std::string folder = BuildLeftover(dir, kLeftovers[1]);
    std::fflush(nullptr);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        FileSet set;
        if (!set.Begin(PlaceOf(dir.File("g.flt")))) _exit(4);
        Stage(set, "g.flt", "other cells");
        Stage(set, "g.hdr", "other header");
        _exit(set.Commit("g.hdr", {"g.prj"}) ? 0 : 5);
    }
    int status = 0;
    waitpid(other, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(folder)) << "another user's save swept ours";
    RemoveLeftovers(PlaceOf(dir.File("g.flt")));
    EXPECT_EQ(SetStateWithOthers(dir), "other");
    EXPECT_FALSE(fs::exists(folder));
}

// A lone file is replaced by one rename: the earlier side files go after
// it, and no journal is written.
TEST(FileSet, ALoneFileReplacesTheEarlierOneByOneRename) {
    test::TempDir dir;
    test::WriteText(dir.File("t.tif"), "earlier");
    test::WriteText(dir.File("t.tif.aux.xml"), "earlier statistics");
    struct stat before;
    ASSERT_EQ(stat(dir.File("t.tif").c_str(), &before), 0);
    FileSet set;
    ASSERT_TRUE(set.Begin(PlaceOf(dir.File("t.tif"))));
    Stage(set, "t.tif", "new");
    const std::string folder = set.Folder();
    ASSERT_TRUE(set.Commit("t.tif", {"t.tif.aux.xml"}));
    EXPECT_EQ(Text(dir.File("t.tif")), "new");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"t.tif"});
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace tessella
