// Every library save path against what a shared machine does to it: a kill
// at any instant, names planted by another user in a shared folder, and a
// replaced file's mode, owner, ACL and attributes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_set.h"
#include "support/built_layers.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kSide = 48;
const double kTransform[6] = {500000, 30, 0, 4650000, 0, -30};

std::vector<float> Values(int version) {
    std::vector<float> values;
    for (int32_t i = 0; i < kSide * kSide; ++i)
        values.push_back(static_cast<float>((i * (7 + version * 4)) % 200 + 1));
    return values;
}

void StreamRows(int32_t kind, const std::string& out, int version) {
    const std::vector<float> values = Values(version);
    const std::string wkt = UtmWkt(33);
    LayerStartFloatSave(kind, out.c_str(), wkt.c_str(), kTransform, kSide, kSide, -9999.0f);
    for (int32_t r = 0; r < kSide; ++r)
        LayerSaveAddFloatRow(r, kSide, values.data() + r * kSide);
    LayerSaveComplete();
}

struct SavePath {
    const char* name;
    const char* file;  // the target's name
    void (*save)(const std::string& out, int version);
};

void PrintTo(const SavePath& path, std::ostream* out) {
    *out << path.name;
}

const SavePath kPaths[] = {
    {"LayerFile", "out.rlg",
     [](const std::string& out, int version) {
         Handle layer = BuildValueLayer(kSide, kSide, Values(version));
         LayerSaveFast(layer.get(), out.c_str());
     }},
    {"GeoTiffFloat", "out.tif",
     [](const std::string& out, int version) {
         Handle layer = BuildValueLayer(kSide, kSide, Values(version));
         SaveLayer(layer.get(), out.c_str(), 1);
     }},
    {"GeoTiffBins", "bins.tif",
     [](const std::string& out, int version) {
         Handle layer = BuildValueLayer(kSide, kSide, Values(version));
         SaveLayer(layer.get(), out.c_str(), 0);
     }},
    {"StreamRaw", "out.raw", [](const std::string& out, int v) { StreamRows(1, out, v); }},
    {"StreamAscii", "out.asc", [](const std::string& out, int v) { StreamRows(2, out, v); }},
    {"StreamGeoTiff", "stream.tif", [](const std::string& out, int v) { StreamRows(0, out, v); }},
};

std::string Bytes(const std::string& path) {
    const auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Names in the folder that a save left behind.
std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tessella-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

std::string Command(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe))
            output += line;
        pclose(pipe);
    }
    return output;
}

bool HaveAclTools() {
    return std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") == 0;
}

class SaveSafety : public ::testing::TestWithParam<SavePath> {};

// Killed at instants spread over the save: the target is the complete
// earlier file or the complete new one, and the next save leaves nothing of
// the killed one behind.
TEST_P(SaveSafety, AKilledSaveLeavesTheEarlierOrTheNewFile) {
    test::TempDir dir;
    const std::string out = dir.File(GetParam().file);
    GetParam().save(out, 1);
    const std::string earlier = Bytes(out);
    {
        test::TempDir probe;
        GetParam().save(probe.File(GetParam().file), 2);
    }
    int kept = 0, replaced = 0;
    std::string newer;
    for (int instant = 0; instant < 24; ++instant) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            [[maybe_unused]] const ssize_t told = write(ready[1], "r", 1);
            GetParam().save(out, 2);
            pause();
        }
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        usleep(static_cast<useconds_t>(instant * 1693 % 30000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // One file is replaced by one rename: never missing, not even
        // before the next save's sweep.
        ASSERT_TRUE(fs::exists(out)) << "instant " << instant << ": no file at the target";
        const std::string now = Bytes(out);
        if (now == earlier) {
            ++kept;
        } else {
            if (newer.empty()) newer = now;
            EXPECT_EQ(now, newer) << "instant " << instant
                                  << ": neither the earlier nor the new file";
            ++replaced;
            GetParam().save(out, 1);  // the earlier file again for the next instant
            ASSERT_EQ(Bytes(out), earlier);
        }
        RemoveLeftovers(PlaceOf(out));
        EXPECT_TRUE(Leftovers(dir.path()).empty()) << "instant " << instant;
    }
    GetParam().save(out, 2);
    EXPECT_TRUE(Leftovers(dir.path()).empty());
    std::printf("%s: %d kills kept the earlier file, %d came after the new one was in place\n",
                GetParam().name, kept, replaced);
}

// A process that looks at the target while another saves it over and over
// always finds a file there.
TEST_P(SaveSafety, AReaderBesideTheSaverAlwaysFindsTheFile) {
    test::TempDir dir;
    const std::string out = dir.File(GetParam().file);
    GetParam().save(out, 1);
    int stop[2], counts[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(counts), 0);
    std::fflush(nullptr);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(stop[1]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        long looks = 0, missing = 0;
        for (;;) {
            struct stat info;
            ++looks;
            if (lstat(out.c_str(), &info) != 0) ++missing;
            char byte;
            if (looks % 16 == 0 && read(stop[0], &byte, 1) == 0) break;
        }
        const long told[2] = {looks, missing};
        _exit(write(counts[1], told, sizeof told) == sizeof told ? 0 : 1);
    }
    close(stop[0]);
    for (int save = 0; save < 60; ++save)
        GetParam().save(out, 1 + save % 2);
    close(stop[1]);
    long told[2] = {0, 0};
    ASSERT_EQ(read(counts[0], told, sizeof told), static_cast<ssize_t>(sizeof told));
    waitpid(reader, nullptr, 0);
    close(counts[0]);
    close(counts[1]);
    EXPECT_EQ(told[1], 0) << told[1] << " of " << told[0] << " looks found no file";
}

// Another user plants links and files at the names beside the target that a
// save may touch: GDAL's side files and the leftover prefix. The victim's
// file is never written, and the planted files of another user stay his.
TEST_P(SaveSafety, NamesPlantedByAnotherUserAreNeverFollowed) {
    test::TempDir dir;
    const std::string shared = dir.File("shared");
    fs::create_directory(shared);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = dir.File("victim.dat");
    WriteText(victim, "victim's own");
    const std::string out = shared + "/" + GetParam().file;
    const std::string name = GetParam().file;
    const std::vector<std::string> planted = {name + ".aux.xml", name + ".ovr", name + ".msk",
                                              LeftoverPrefix(name) + "AAAAAAAAAAAA",
                                              LeftoverPrefix(name) + "link"};
    const bool asNobody = geteuid() == 0;
    std::fflush(nullptr);
    const pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        for (const std::string& link : planted)
            if (symlink(victim.c_str(), (shared + "/" + link).c_str()) != 0) _exit(4);
        WriteText(shared + "/" + LeftoverPrefix(name) + "file", "the other user's");
        _exit(0);
    }
    int status = 0;
    waitpid(planter, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "planting failed";
    GetParam().save(out, 1);
    EXPECT_STREQ(GetLastFailure(), "");
    EXPECT_EQ(Bytes(victim), "victim's own");
    GetParam().save(out, 2);
    EXPECT_EQ(Bytes(victim), "victim's own");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
    EXPECT_EQ(Bytes(shared + "/" + LeftoverPrefix(name) + "file"), "the other user's");
}

// A replaced file keeps its mode, owner, ACL and attributes; a new file gets
// the umask's mode; a link is written through.
TEST_P(SaveSafety, AReplacedFileKeepsWhatItHad) {
    test::TempDir dir;
    const std::string out = dir.File(GetParam().file);
    for (const mode_t mask : {022, 077}) {
        const mode_t previous = umask(mask);
        fs::remove(out);
        GetParam().save(out, 1);
        umask(previous);
        struct stat info;
        ASSERT_EQ(stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
    }
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    }
    const char kValue[] = "kept";
    const bool attributes = setxattr(out.c_str(), "user.tessella", kValue, 4, 0) == 0;
    const bool acl =
        HaveAclTools() &&
        std::system(("setfacl -m u:65534:rw,g:0:r '" + out + "' 2>/dev/null").c_str()) == 0;
    const std::string aclBefore = acl ? Command("getfacl -cp '" + out + "'") : "";
    GetParam().save(out, 2);
    EXPECT_STREQ(GetLastFailure(), "");
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    if (!acl) {
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    if (attributes) {
        char value[8] = {};
        EXPECT_EQ(getxattr(out.c_str(), "user.tessella", value, sizeof value), 4);
        EXPECT_STREQ(value, kValue);
    }
    if (acl) {
        EXPECT_EQ(Command("getfacl -cp '" + out + "'"), aclBefore);
    }

    // A link at the target: the file it names is replaced, the link stays.
    fs::create_directory(dir.File("real"));
    const std::string real = dir.File(std::string("real/") + GetParam().file);
    fs::rename(out, real);
    fs::create_symlink(real, out);
    GetParam().save(out, 1);
    EXPECT_TRUE(fs::is_symlink(out));
    EXPECT_TRUE(Leftovers(dir.File("real")).empty());
    EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// A link another user planted at the target itself, in a shared folder, is
// not followed: the save fails with the reason and the file it names (and
// what lies beside it) is untouched.
TEST_P(SaveSafety, AnotherUsersLinkAtTheTargetIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link as another user";
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string own = dir.File("own");
    fs::create_directory(own);
    ASSERT_EQ(chmod(own.c_str(), 0700), 0);
    const std::string victim = own + "/" + GetParam().file;
    WriteText(victim, "victim's own");
    WriteText(victim + ".aux.xml", "victim's statistics");
    const std::string shared = dir.File("shared");
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string out = shared + "/" + GetParam().file;
    std::fflush(nullptr);
    const pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        _exit(symlink(victim.c_str(), out.c_str()) == 0 ? 0 : 4);
    }
    int status = 0;
    waitpid(planter, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "planting failed";
    GetParam().save(out, 1);
    EXPECT_NE(std::string(GetLastFailure()).find("not followed"), std::string::npos)
        << GetLastFailure();
    EXPECT_EQ(Bytes(victim), "victim's own");
    EXPECT_EQ(Bytes(victim + ".aux.xml"), "victim's statistics");
    EXPECT_TRUE(Leftovers(own).empty());
}

// The set-group-id bit and a group other than the saver's own survive a
// save by the file's own user.
TEST_P(SaveSafety, TheGroupAndItsSetIdBitAreKept) {
    test::TempDir dir;
    const std::string out = dir.File(GetParam().file);
    GetParam().save(out, 1);
    gid_t groups[64];
    const int count = getgroups(64, groups);
    gid_t other = getegid();
    for (int i = 0; i < count; ++i)
        if (groups[i] != getegid()) other = groups[i];
    if (geteuid() == 0 && other == getegid()) other = 65534;
    ASSERT_EQ(chown(out.c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(chmod(out.c_str(), 02640), 0);
    GetParam().save(out, 2);
    EXPECT_STREQ(GetLastFailure(), "");
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, other);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 07777, 02640u);
}

INSTANTIATE_TEST_SUITE_P(Paths, SaveSafety, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe at the target takes a stream's bytes directly and stays a pipe.
TEST(SaveSafetyStream, APipeAtTheTargetIsWrittenDirectly) {
    test::TempDir dir;
    const std::string fifo = dir.File("rows.raw");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::fflush(nullptr);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        const std::string copy = dir.File("copy.raw");
        _exit(std::system(("cat '" + fifo + "' > '" + copy + "'").c_str()) == 0 ? 0 : 1);
    }
    StreamRows(1, fifo, 1);
    EXPECT_STREQ(GetLastFailure(), "");
    waitpid(reader, nullptr, 0);
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(ReadFile(dir.File("copy.raw")).size(), sizeof(float) * kSide * kSide);
}

}  // namespace
}  // namespace tessella::test
