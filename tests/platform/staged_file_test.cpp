// Files saved beside their target and moved over it when complete.
#include "platform/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tessella {
namespace {

namespace fs = std::filesystem;

bool SaveText(const std::string& target, const std::string& text) {
    StagedFile staged;
    if (!staged.Begin(target, true)) return false;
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
        StagedFile abandoned;
        ASSERT_TRUE(abandoned.Begin(target, true));
        std::fputs("half", abandoned.Stream());
    }
    EXPECT_EQ(Text(target), "old");
    EXPECT_TRUE(SaveText(target, "new"));
    EXPECT_EQ(Text(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(StagedFile, SavingThroughALinkUpdatesTheFileItNames) {
    test::TempDir dir;
    fs::create_directory(dir.File("real"));
    test::WriteText(dir.File("real/t.dat"), "old");
    fs::create_symlink(dir.File("real/t.dat"), dir.File("link.dat"));
    ASSERT_TRUE(SaveText(dir.File("link.dat"), "new"));
    EXPECT_TRUE(fs::is_symlink(dir.File("link.dat")));
    EXPECT_EQ(Text(dir.File("real/t.dat")), "new");
}

TEST(StagedFile, NamesNearTheLengthLimitStillSave) {
    test::TempDir dir;
    const std::string target = dir.File(std::string(250, 'n') + ".rlg");
    ASSERT_TRUE(SaveText(target, "long"));
    EXPECT_EQ(Text(target), "long");
}

// A folder that takes no new files, holding a file its user may write: the
// file is written in place. Needs another user than root to be refused.
TEST(StagedFile, ReadOnlyFolderWithAWritableTargetIsWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    test::TempDir dir;
    const std::string folder = dir.File("locked");
    fs::create_directory(folder);
    const std::string target = folder + "/t.dat";
    test::WriteText(target, "old");
    chmod(target.c_str(), 0666);
    chmod(folder.c_str(), 0555);
    chmod(dir.path().c_str(), 0755);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        _exit(SaveText(target, "new") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) {
        chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "this machine does not let root act as another user";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Text(target), "new");
    chmod(folder.c_str(), 0755);
}

}  // namespace
}  // namespace tessella
