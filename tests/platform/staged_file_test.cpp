// Files saved beside their target and moved over it when complete.
#include "platform/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure_note.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tessella {
namespace {

namespace fs = std::filesystem;

// One whole save: Begin, write, Commit. A false result means that Begin or Commit failed; after a
// failed Begin the stream is not touched. The staged file is gone from scope on return, so tests
// can count the folder's entries straight away.
bool SaveText(const std::string& target, const std::string& text) {
    StagedFile staged;
    if (!staged.Begin(target, StagedFile::Writer::kStream)) return false;
    std::fputs(text.c_str(), staged.Stream());
    return staged.Commit();
}

std::string Text(const std::string& path) {
    const auto bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(StagedFile, ReplacesTheTargetOnlyOnCommit) {
    test::TempDir dir;
    const std::string target = dir.File("out.dat");
    test::WriteText(target, "old");
    {
        // Goes out of scope without Commit, which has to discard what was written and leave the
        // target alone.
        StagedFile abandoned;
        ASSERT_TRUE(abandoned.Begin(target, StagedFile::Writer::kStream));
        std::fputs("half", abandoned.Stream());
    }
    EXPECT_EQ(Text(target), "old");
    EXPECT_TRUE(SaveText(target, "new"));
    EXPECT_EQ(Text(target), "new");
    // One entry means that neither the abandoned save nor the finished one left a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(StagedFile, SavingThroughALinkUpdatesTheFileItNames) {
    test::TempDir dir;
    fs::create_directory(dir.File("real"));
    test::WriteText(dir.File("real/t.dat"), "old");
    fs::create_symlink(dir.File("real/t.dat"), dir.File("link.dat"));
    ASSERT_TRUE(SaveText(dir.File("link.dat"), "new"));
    // Renaming over the link's own path would have turned the link into a plain file and left the
    // real file with its old text.
    EXPECT_TRUE(fs::is_symlink(dir.File("link.dat")));
    EXPECT_EQ(Text(dir.File("real/t.dat")), "new");
}

TEST(StagedFile, NamesNearTheLengthLimitStillSave) {
    test::TempDir dir;
    // 250 + 4 is 254 characters, one short of the usual limit of 255 for a name. A temporary name
    // made by lengthening this one would not fit.
    const std::string target = dir.File(std::string(250, 'n') + ".rlg");
    ASSERT_TRUE(SaveText(target, "long"));
    EXPECT_EQ(Text(target), "long");
}

// Runs body in a child process acting as the user nobody and gives its exit
// code, or 3 when this machine does not let root change user (then the test
// skips: root itself ignores permission bits).
int AsNobody(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        // The group has to change first: once the user is no longer root, the process may not
        // change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        // _exit ends the child without running the exit handlers or flushing the stdio buffers it
        // inherited from the test process.
        _exit(body());
    }
    int status = 0;
    // A child that was killed gives -1, which none of the bodies return.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A folder that takes no new files, holding a file its user may write: the
// save fails rather than write the target in place, and the file stays.
TEST(StagedFile, ReadOnlyFolderFailsAndKeepsTheTarget) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    test::TempDir dir;
    const std::string folder = dir.File("locked");
    fs::create_directory(folder);
    const std::string target = folder + "/t.dat";
    test::WriteText(target, "old");
    // Anyone may write the file itself, so writing in place would succeed and show up as result 1.
    chmod(target.c_str(), 0666);
    chmod(folder.c_str(), 0555);
    // The other user must be able to pass through the temporary folder to reach the one inside it.
    chmod(dir.path().c_str(), 0755);
    // Checks made in the child would not reach this process's test results, so the outcome travels
    // as an exit code: 0 for the expected reason, 1 for a save that went through, 2 for another
    // reason.
    const int result = AsNobody([&] {
        FailureNote note;
        ActiveFailureScope scope(note);
        if (SaveText(target, "new")) return 1;
        return std::string(note.Text()) == "cannot create a file in " + Quoted(folder) +
                                               ": Permission denied; the earlier file is kept"
                   ? 0
                   : 2;
    });
    // Restored before the skip or a failed check can end the test.
    chmod(folder.c_str(), 0755);
    if (result == 3) GTEST_SKIP() << "this machine does not let root act as another user";
    EXPECT_EQ(result, 0) << "1: saved in place, 2: another reason";
    EXPECT_EQ(Text(target), "old");
    // Only the target is there, so the failed save left no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A file its user may not write stays, even in a folder that takes new
// files (a rename would replace it where writing it is refused).
TEST(StagedFile, ReadOnlyFileIsNotReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    test::TempDir dir;
    const std::string folder = dir.File("open");
    fs::create_directory(folder);
    const std::string target = folder + "/t.dat";
    test::WriteText(target, "old");
    // The folder below takes new files from anyone, so the file's own mode is the one thing that
    // can stop the save.
    chmod(target.c_str(), 0444);
    chmod(folder.c_str(), 0777);
    chmod(dir.path().c_str(), 0755);
    const int result = AsNobody([&] {
        FailureNote note;
        ActiveFailureScope scope(note);
        if (SaveText(target, "new")) return 1;
        return std::string(note.Text()) == "cannot replace " + Quoted(target) +
                                               ": Permission denied; the earlier file is kept"
                   ? 0
                   : 2;
    });
    if (result == 3) GTEST_SKIP() << "this machine does not let root act as another user";
    EXPECT_EQ(result, 0) << "1: replaced, 2: another reason";
    EXPECT_EQ(Text(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Root saving over a user's file leaves it the user's.
TEST(StagedFile, ReplacedFileKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    test::TempDir dir;
    const std::string target = dir.File("t.dat");
    test::WriteText(target, "old");
    // The save runs as root, so a new file would belong to root unless the earlier owner were
    // carried over to it.
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(SaveText(target, "new"));
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(Text(target), "new");
}

// One refused save: the name labels the test, target prepares the folder and gives the path to
// save to, and reason gives the exact text expected. Both are functions because the temporary
// folder exists only once the test runs.
struct ReasonCase {
    const char* name;
    std::string (*target)(const test::TempDir&);
    std::string (*reason)(const test::TempDir&);
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

class StagedFileRefusal : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(StagedFileRefusal, SaysWhyAndLeavesNothing) {
    test::TempDir dir;
    // Called once, ahead of the loop, since some cases create files or folders here and both
    // writers must meet the same state.
    const std::string target = GetParam().target(dir);
    for (StagedFile::Writer writer : {StagedFile::Writer::kStream, StagedFile::Writer::kGdal}) {
        // A fresh note for each writer, so the second cannot pass on the reason left by the first.
        FailureNote note;
        ActiveFailureScope scope(note);
        StagedFile staged;
        EXPECT_FALSE(staged.Begin(target, writer));
        EXPECT_EQ(std::string(note.Text()), GetParam().reason(dir));
    }
    // The walk is recursive because a leftover could also lie inside the folder that was named as
    // the target.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".tessella-", 0), std::string::npos)
            << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StagedFileRefusal,
    ::testing::Values(
        ReasonCase{"MissingFolder", [](const test::TempDir& d) { return d.File("none/t.dat"); },
                   [](const test::TempDir& d) {
                       // The reason names the folder that is missing, not the file that was to go
                       // into it.
                       return "cannot create a file in " + Quoted(d.File("none")) +
                              ": No such file or directory";
                   }},
        ReasonCase{"TargetIsAFolder",
                   [](const test::TempDir& d) {
                       fs::create_directory(d.File("sub"));
                       test::WriteText(d.File("sub/inner"), "x");
                       return d.File("sub");
                   },
                   [](const test::TempDir& d) { return Quoted(d.File("sub")) + " is a folder"; }},
        ReasonCase{"FileAsFolder",
                   [](const test::TempDir& d) {
                       // A plain file stands where the path needs a folder, which the system
                       // reports differently from a missing one.
                       test::WriteText(d.File("plain"), "x");
                       return d.File("plain/t.dat");
                   },
                   [](const test::TempDir& d) {
                       return "cannot create a file in " + Quoted(d.File("plain")) +
                              ": Not a directory";
                   }},
        ReasonCase{"EmptyPath", [](const test::TempDir&) { return std::string(); },
                   [](const test::TempDir&) { return std::string("no path to save to"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A device cannot be replaced by a rename (that would put a plain file where
// the device was); a stream goes straight into it, and its failures are
// reported like a full disk's.
TEST(StagedFile, DeviceIsWrittenDirectlyAndNeverReplaced) {
    FailureNote note;
    ActiveFailureScope scope(note);
    StagedFile staged;
    // On Linux each write to this device fails for lack of space, so a full disk can be tested
    // without filling one.
    ASSERT_TRUE(staged.Begin("/dev/full", StagedFile::Writer::kStream));
    const std::vector<char> block(1 << 16, 'x');
    bool written = staged.Write(block.data(), block.size());
    // Buffering decides whether the failure shows in Write or only in Commit, so either may report
    // it. Commit is not called after a failed Write.
    written = written && staged.Commit();
    EXPECT_FALSE(written);
    EXPECT_EQ(std::string(note.Text()), "disk full while writing '/dev/full'");
    struct stat info;
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device is still a device";

    // Without this the text of the first failure could be taken for that of the second.
    note.Clear();
    StagedFile gdal;
    // Only the stream writer may go straight into a device; the GDAL writer is refused at Begin.
    EXPECT_FALSE(gdal.Begin("/dev/null", StagedFile::Writer::kGdal));
    EXPECT_EQ(std::string(note.Text()), "'/dev/null' is not a regular file");
}

// GDAL may write side files under the temporary name (.aux.xml and the
// like): they follow the file into place, stale ones of the earlier file go,
// and an abandoned save leaves none.
TEST(StagedFile, GdalSideFilesTravelWithTheFile) {
    test::TempDir dir;
    const std::string target = dir.File("out.tif");
    test::WriteText(target, "old");
    test::WriteText(target + ".ovr", "old overviews");
    {
        StagedFile staged;
        ASSERT_TRUE(staged.Begin(target, StagedFile::Writer::kGdal));
        // Written by name, not through a stream, as GDAL would do it.
        test::WriteText(staged.TempPath(), "new");
        test::WriteText(staged.TempPath() + ".aux.xml", "<PAMDataset/>");
        ASSERT_TRUE(staged.Commit());
    }
    EXPECT_EQ(Text(target), "new");
    EXPECT_EQ(Text(target + ".aux.xml"), "<PAMDataset/>");
    // The new save made no .ovr, so the old one has to go: it would describe pixels that are no
    // longer there.
    EXPECT_FALSE(fs::exists(target + ".ovr")) << "overviews of the earlier file";
    {
        StagedFile abandoned;
        ASSERT_TRUE(abandoned.Begin(target, StagedFile::Writer::kGdal));
        test::WriteText(abandoned.TempPath(), "half");
        test::WriteText(abandoned.TempPath() + ".aux.xml", "<PAMDataset/>");
        test::WriteText(abandoned.TempPath() + ".msk", "mask");
    }
    EXPECT_EQ(Text(target), "new");
    // The two entries are out.tif and its .aux.xml from the first save; the three temporary files
    // of the abandoned one are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(StagedFile, NewFileGetsTheEarlierFilesMode) {
    test::TempDir dir;
    const std::string target = dir.File("t.dat");
    test::WriteText(target, "old");
    // A mode unlike the 0644 that new files commonly get, so a match shows it was copied.
    chmod(target.c_str(), 0640);
    ASSERT_TRUE(SaveText(target, "new"));
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask also covers the setuid, setgid and sticky bits, none of which may appear.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace tessella
