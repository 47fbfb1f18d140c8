// The program's outputs as whole sets: `convert` and `render` replace an
// earlier set whole (a kill at any instant leaves the earlier or the new set
// once the next run of the same output began), remove the earlier set's
// stale companions, keep a replaced file's mode and attributes, write
// through a link, and never follow a name another user planted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_set.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

namespace fs = std::filesystem;

std::string WriteInput(const TempDir& dir, const std::string& name, double offset, bool projected) {
    RasterFixture fixture;
    fixture.width = 64;
    fixture.height = 48;
    for (int i = 0; i < fixture.width * fixture.height; ++i)
        fixture.values.push_back(offset + (i % 97));
    fixture.geoTransform = std::vector<double>{500000, 30, 0, 4650000, 0, -30};
    if (projected) fixture.projectionWkt = UtmWkt(33);
    return WriteRaster(dir.File(name), fixture);
}

ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

std::string Text(const std::string& path) {
    const auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tessella-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

// The first cell of the float grid at path as the engine reads it through
// its header, or NaN when the set does not open.
float FirstCell(const std::string& path) {
    Handle layer(OpenDataLayer(path.c_str()));
    if (!layer) return std::nanf("");
    return ReadAllValues(layer.get()).front();
}

TEST(OutputCommit, ConvertReplacesTheWholeSetAndItsStaleCompanions) {
    TempDir dir;
    const std::string projected = WriteInput(dir, "projected.tif", 0, true);
    const std::string plain = WriteInput(dir, "plain.tif", 1000, false);
    const std::string out = dir.File("grid.flt");
    ASSERT_EQ(Tessella({"convert", projected, out, "-q"}).exitCode, 0);
    ASSERT_TRUE(fs::exists(dir.File("grid.prj")));
    WriteText(out + ".aux.xml",
              "<PAMDataset><Metadata><MDI key=\"old\">1</MDI></Metadata></PAMDataset>");
    const ProgramResult result = Tessella({"convert", plain, out, "-q"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(fs::exists(dir.File("grid.prj"))) << "the earlier set's coordinate system";
    EXPECT_FALSE(fs::exists(out + ".aux.xml")) << "the earlier set's statistics";
    EXPECT_EQ(FirstCell(out), 1000.0f);
    EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// A conversion killed at instants spread over its run: the float grid opens
// as the earlier or the new set, never new cells under the earlier header
// or the reverse, and after the next run's sweep the set is whole.
TEST(OutputCommit, AKilledConversionLeavesAWholeSet) {
    TempDir dir;
    const std::string earlier = WriteInput(dir, "earlier.tif", 0, true);
    const std::string newer = WriteInput(dir, "newer.tif", 1000, false);
    const std::string out = dir.File("grid.flt");
    int seen[3] = {0, 0, 0};
    for (int instant = 0; instant < 20; ++instant) {
        ASSERT_EQ(Tessella({"convert", earlier, out, "-q"}).exitCode, 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(TESSELLA_CLI_PATH, TESSELLA_CLI_PATH, "convert", newer.c_str(), out.c_str(), "-q",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(static_cast<useconds_t>(5000 + instant * 7000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // The opening finishes a killed commit itself: the set opens whole
        // before any later run of the program.
        const float first = FirstCell(out);
        EXPECT_TRUE(first == 0.0f || first == 1000.0f) << first << " at instant " << instant;
        if (first == 0.0f) {
            EXPECT_TRUE(fs::exists(dir.File("grid.prj"))) << "instant " << instant;
        } else if (first == 1000.0f) {
            EXPECT_FALSE(fs::exists(dir.File("grid.prj"))) << "instant " << instant;
        }
        RemoveLeftovers(PlaceOf(out));
        const float after = FirstCell(out);
        EXPECT_TRUE(after == 0.0f || after == 1000.0f) << after << " at instant " << instant;
        ++seen[std::isnan(first) ? 2 : first == 1000.0f];
        EXPECT_TRUE(Leftovers(dir.path()).empty()) << "instant " << instant;
    }
    std::printf(
        "killed conversions: %d kept the earlier set, %d had put the new one in place, "
        "%d did not open\n",
        seen[0], seen[1], seen[2]);
}

TEST(OutputCommit, ReplacedOutputsKeepModeAndAttributesAndLinksAreWrittenThrough) {
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", 0, true);
    struct Case {
        std::vector<std::string> command;
        std::string out;
    };
    const Case cases[] = {
        {{"convert", input, dir.File("out.tif"), "-q"}, dir.File("out.tif")},
        {{"convert", input, dir.File("out.asc"), "-q"}, dir.File("out.asc")},
        {{"render", input, "-o", dir.File("out.png"), "-q"}, dir.File("out.png")},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Tessella(c.command).exitCode, 0) << c.out;
        ASSERT_EQ(chmod(c.out.c_str(), 0640), 0);
        const bool attributes = setxattr(c.out.c_str(), "user.tessella", "kept", 4, 0) == 0;
        const ProgramResult again = Tessella(c.command);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        struct stat info;
        ASSERT_EQ(stat(c.out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << c.out;
        if (attributes) {
            char value[8] = {};
            EXPECT_EQ(getxattr(c.out.c_str(), "user.tessella", value, sizeof value), 4) << c.out;
        }
        // A link at the output: the file it names is replaced, the link stays.
        fs::create_directories(dir.File("real"));
        const std::string real = dir.File("real/" + fs::path(c.out).filename().string());
        fs::rename(c.out, real);
        fs::create_symlink(real, c.out);
        ASSERT_EQ(Tessella(c.command).exitCode, 0) << c.out;
        EXPECT_TRUE(fs::is_symlink(c.out)) << c.out;
        EXPECT_TRUE(Leftovers(dir.File("real")).empty()) << c.out;
        fs::remove(c.out);
        fs::rename(real, c.out);
    }
    EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// A link at OUT that names a file of another name: that file is written,
// with companions named after it, as a conversion to that file would.
TEST(OutputCommit, ALinkToAFileOfAnotherNameIsWrittenUnderThatName) {
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", 500, true);
    for (const char* ending : {".asc", ".flt", ".tif"}) {
        const std::string mine = dir.File(std::string("mine") + ending);
        const std::string link = dir.File(std::string("link") + ending);
        WriteText(mine, "the earlier file\n");
        fs::create_symlink(fs::path(mine).filename(), link);
        const ProgramResult result = Tessella({"convert", input, link, "-q"});
        ASSERT_EQ(result.exitCode, 0) << ending << ": " << result.err;
        EXPECT_TRUE(fs::is_symlink(link)) << ending;
        EXPECT_EQ(FirstCell(mine), 500.0f) << ending;
        if (std::string(ending) != ".tif") {
            EXPECT_TRUE(fs::exists(dir.File("mine.prj"))) << ending;
            EXPECT_FALSE(fs::exists(dir.File("link.prj"))) << ending;
        }
        EXPECT_EQ(fs::exists(dir.File("mine.hdr")), std::string(ending) == ".flt") << ending;
        EXPECT_TRUE(Leftovers(dir.path()).empty()) << ending;
        for (const char* name : {"mine.prj", "mine.hdr"})
            fs::remove(dir.File(name));
    }
}

TEST(OutputCommit, APipeAtTheOutputTakesTheFileDirectly) {
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", 0, false);
    const std::string fifo = dir.File("out.asc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::fflush(nullptr);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0)
        _exit(std::system(("cat '" + fifo + "' > '" + dir.File("copy.asc") + "'").c_str()) == 0
                  ? 0
                  : 1);
    const ProgramResult result = Tessella({"convert", input, fifo, "-q"});
    waitpid(reader, nullptr, 0);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(Text(dir.File("copy.asc")).rfind("ncols", 0), 0u);
}

// Links another user planted at the names beside the output that a run may
// touch: the victim's file is never written.
TEST(OutputCommit, NamesPlantedInASharedFolderAreNeverFollowed) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string input = WriteInput(dir, "in.tif", 0, true);
    const std::string shared = dir.File("shared");
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = dir.File("victim.dat");
    WriteText(victim, "victim's own");
    const std::vector<std::string> outputs = {"out.flt", "out.png"};
    std::vector<std::string> planted;
    for (const std::string& name : outputs) {
        planted.push_back(LeftoverPrefix(name) + "AAAAAAAAAAAA");
        planted.push_back("." + name + "." + std::to_string(getpid() + 1) + ".partial");
        planted.push_back(name + ".aux.xml");
    }
    planted.push_back("out.hdr");
    planted.push_back("out.prj");
    planted.push_back("out_legend.png");
    std::fflush(nullptr);
    const pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        for (const std::string& name : planted)
            if (symlink(victim.c_str(), (shared + "/" + name).c_str()) != 0) _exit(4);
        _exit(0);
    }
    int status = 0;
    waitpid(planter, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Tessella({"convert", input, shared + "/out.flt", "-q", "--overwrite"});
    Tessella({"render", input, "-o", shared + "/out.png", "--legend", "-q"});
    Tessella({"render", input, "-o", shared + "/out.png", "--legend", "-q"});
    EXPECT_EQ(Text(victim), "victim's own");
}

// A preview reads parts of the picture on threads; under a process limit
// that lets no thread start, the calling thread reads them all and the
// picture is the same.
TEST(OutputCommit, APreviewWhoseThreadsCannotStartIsTheSamePicture) {
    if (geteuid() != 0) GTEST_SKIP() << "the limit is set for another user, which needs root";
    if (std::system("command -v setpriv >/dev/null && command -v prlimit >/dev/null") != 0)
        GTEST_SKIP() << "no setpriv or prlimit";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    RasterFixture fixture;
    fixture.width = fixture.height = 600;
    for (int i = 0; i < 600 * 600; ++i)
        fixture.values.push_back(i % 1013);
    fixture.geoTransform = std::vector<double>{0, 1, 0, 600, 0, -1};
    fixture.options = {"TILED=YES", "COMPRESS=DEFLATE"};
    const std::string input = WriteRaster(dir.File("in.tif"), fixture);
    ASSERT_EQ(chmod(input.c_str(), 0644), 0);
    ASSERT_EQ(
        Tessella({"render", input, "-o", dir.File("free.png"), "--width", "300", "-q"}).exitCode,
        0);
    const std::string limited = dir.File("limited.png");
    // A leak checker needs a thread of its own at exit: none under this limit.
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=65534 "
        "--regid=65534 --clear-groups prlimit "
        "--nproc=1 '" TESSELLA_CLI_PATH "' render '" +
        input + "' -o '" + limited + "' --width 300 -q";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the program died";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(limited), ReadFile(dir.File("free.png")));
}

bool AsNobody(const std::function<bool()>& work) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        _exit(work() ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another user's link at the output in a shared folder is not followed, so
// no file of the saver's own folder is written or removed through it; a
// companion that user planted gives the new companion neither its owner
// nor its mode.
TEST(OutputCommit, AnotherUsersLinkOrCompanionInASharedFolderReachesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant names as another user";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string input = WriteInput(dir, "in.tif", 0, true);
    const std::string victim = dir.File("victim");
    fs::create_directory(victim);
    ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
    const std::vector<std::string> own = {"data.asc", "data.prj", "data.asc.aux.xml",
                                          "data.wld", "pic.png",  "pic.pgw"};
    for (const std::string& name : own)
        WriteText(victim + "/" + name, "root's own " + name);
    const std::string shared = dir.File("shared");
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(Tessella({"convert", input, shared + "/out.asc", "-q"}).exitCode, 0);
    fs::remove(shared + "/out.prj");
    ASSERT_TRUE(AsNobody([&] {
        const int fd = open((shared + "/out.prj").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || fchmod(fd, 0666) != 0) return false;
        close(fd);
        return symlink((victim + "/data.asc").c_str(), (shared + "/data.asc").c_str()) == 0 &&
               symlink((victim + "/pic.png").c_str(), (shared + "/map.png").c_str()) == 0;
    }));

    const ProgramResult convert = Tessella({"convert", input, shared + "/data.asc", "-q"});
    EXPECT_EQ(convert.exitCode, 1) << convert.err;
    EXPECT_NE(convert.err.find("not followed"), std::string::npos) << convert.err;
    const ProgramResult render =
        Tessella({"render", input, "-o", shared + "/map.png", "--world-file", "-q"});
    EXPECT_EQ(render.exitCode, 1) << render.err;
    for (const std::string& name : own)
        EXPECT_EQ(Text(victim + "/" + name), "root's own " + name) << name;
    EXPECT_EQ(fs::directory_iterator(victim) == fs::directory_iterator(), false);
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(victim))
        ++count;
    EXPECT_EQ(count, own.size()) << "a file was made in the saver's own folder";

    const mode_t previous = umask(022);
    const ProgramResult again = Tessella({"convert", input, shared + "/out.asc", "-q"});
    umask(previous);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    struct stat info;
    ASSERT_EQ(lstat((shared + "/out.prj").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the planted companion's owner";
    EXPECT_EQ(info.st_mode & 07777, 0644u) << "the planted companion's mode";
}

// Through one's own link, the file it names is written and its companions
// are named after it, never after the link.
TEST(OutputCommit, OnesOwnLinkToAFileOfAnotherName) {
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", 0, true);
    fs::create_directory(dir.File("real"));
    WriteText(dir.File("real/mine.asc"), "earlier");
    WriteText(dir.File("real/pic.png"), "earlier picture");
    WriteText(dir.File("real/pic.pgw"), "earlier georeference");
    fs::create_symlink(dir.File("real/mine.asc"), dir.File("link.asc"));
    fs::create_symlink(dir.File("real/pic.png"), dir.File("map.png"));
    const ProgramResult convert = Tessella({"convert", input, dir.File("link.asc"), "-q"});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_TRUE(fs::is_symlink(dir.File("link.asc")));
    EXPECT_EQ(Text(dir.File("real/mine.asc")).rfind("ncols", 0), 0u);
    EXPECT_TRUE(fs::exists(dir.File("real/mine.prj")));
    EXPECT_FALSE(fs::exists(dir.File("real/link.prj")));
    const ProgramResult render =
        Tessella({"render", input, "-o", dir.File("map.png"), "--world-file", "-q"});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    EXPECT_TRUE(fs::is_symlink(dir.File("map.png")));
    EXPECT_NE(Text(dir.File("real/pic.pgw")), "earlier georeference");
    EXPECT_FALSE(fs::exists(dir.File("real/map.pgw")));
    EXPECT_FALSE(fs::exists(dir.File("map.pgw")));
    EXPECT_TRUE(Leftovers(dir.File("real")).empty());
}

// The input's own companions are never an earlier output's to remove, and
// a picture made without a world file takes the earlier one's away.
TEST(OutputCommit, StaleCompanionsGoButTheInputsStay) {
    TempDir dir;
    const std::string tif = WriteInput(dir, "in.tif", 0, true);
    const std::string asc = dir.File("a.asc");
    ASSERT_EQ(Tessella({"convert", tif, asc, "-q"}).exitCode, 0);
    ASSERT_TRUE(fs::exists(dir.File("a.prj")));
    ASSERT_EQ(Tessella({"convert", asc, dir.File("a.tif"), "-q"}).exitCode, 0);
    ASSERT_EQ(Tessella({"convert", asc, dir.File("a.tif"), "-q"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(dir.File("a.prj"))) << "the input's coordinate system";
    const std::string png = dir.File("p.png");
    ASSERT_EQ(Tessella({"render", tif, "-o", png, "--world-file", "-q"}).exitCode, 0);
    ASSERT_TRUE(fs::exists(dir.File("p.pgw")));
    ASSERT_EQ(Tessella({"render", tif, "-o", png, "-q"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(dir.File("p.pgw"))) << "the earlier picture's world file";
}

// A process that looks at a lone output while the program replaces it run
// after run always finds a file there.
TEST(OutputCommit, AReaderBesideTheProgramAlwaysFindsALoneOutput) {
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", 0, true);
    for (const std::string name : {"out.rlg", "out.tif", "out.png"}) {
        const std::string out = dir.File(name);
        const std::vector<std::string> command =
            name == "out.png" ? std::vector<std::string>{"render", input, "-o", out, "-q"}
                              : std::vector<std::string>{"convert", input, out, "-q"};
        ASSERT_EQ(Tessella(command).exitCode, 0) << name;
        int stop[2], counts[2];
        ASSERT_EQ(pipe(stop), 0);
        ASSERT_EQ(pipe(counts), 0);
        std::fflush(nullptr);
        const pid_t reader = fork();
        ASSERT_GE(reader, 0);
        if (reader == 0) {
            close(stop[1]);
            fcntl(stop[0], F_SETFL, O_NONBLOCK);
            long told[2] = {0, 0};  // looks, and looks that found nothing
            for (;;) {
                struct stat info;
                ++told[0];
                if (lstat(out.c_str(), &info) != 0) ++told[1];
                char byte;
                if (told[0] % 16 == 0 && read(stop[0], &byte, 1) == 0) break;
            }
            _exit(write(counts[1], told, sizeof told) == sizeof told ? 0 : 1);
        }
        close(stop[0]);
        for (int run = 0; run < 8; ++run)
            EXPECT_EQ(Tessella(command).exitCode, 0) << name;
        close(stop[1]);
        long told[2] = {0, 0};
        ASSERT_EQ(read(counts[0], told, sizeof told), static_cast<ssize_t>(sizeof told));
        waitpid(reader, nullptr, 0);
        close(counts[0]);
        close(counts[1]);
        EXPECT_EQ(told[1], 0) << name << ": " << told[1] << " of " << told[0]
                              << " looks found no file";
    }
}

// A character device at the output takes the bytes and stays a device.
TEST(OutputCommit, ADeviceAtTheOutputStaysADevice) {
    if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    TempDir dir;
    const std::string input = WriteInput(dir, "in.tif", 0, false);
    const std::string device = dir.File("out.asc");
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // a null device
    const ProgramResult result = Tessella({"convert", input, device, "-q"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    struct stat info;
    ASSERT_EQ(lstat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "replaced by a regular file";
}

}  // namespace
}  // namespace tessella::test
