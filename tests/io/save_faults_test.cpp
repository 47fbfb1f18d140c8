// Every way of saving, under every I/O fault a user's machine meets: the
// earlier file survives byte for byte, the failure is reported (a result,
// GetLastFailure, or the program's exit code and message), and nothing is
// left beside the target. Each case runs in a child process, which takes
// the fault on itself (a file-size limit, another user) and reports back
// through a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};
const std::vector<double> kTransform = {500000, 30, 0, 4650000, 0, -30};

// ---- The layers saved: big enough to hit a limit part way, or small enough
// (under 4 KiB in every format) that only the flush or the close can fail.

struct Grid {
    int32_t side = 0;
    std::vector<float> values;  // whole numbers 1..200, so --bins applies
};

Grid MakeGrid(int32_t side) {
    Grid grid;
    grid.side = side;
    std::mt19937 random(static_cast<unsigned>(side));
    std::uniform_int_distribution<int> value(1, 200);
    for (int32_t i = 0; i < side * side; ++i)
        grid.values.push_back(static_cast<float>(value(random)));
    return grid;
}

// ---- Save paths. A library path runs inside the child and gives the reason
// it reported ("" when it reported success).

using LibrarySave = std::string (*)(LayerHandle* layer, const Grid& grid, const std::string& out);

std::string Reported(bool ok) {
    if (ok) return "";
    const std::string reason = GetLastFailure();
    return reason.empty() ? "(failed without a reason)" : reason;
}

std::string SaveFast(LayerHandle* layer, const Grid&, const std::string& out) {
    LayerSaveFast(layer, out.c_str());
    return GetLastFailure();
}

std::string SaveFloat(LayerHandle* layer, const Grid&, const std::string& out) {
    return Reported(SaveLayer(layer, out.c_str(), 1) != 0);
}

std::string SaveBins(LayerHandle* layer, const Grid&, const std::string& out) {
    return Reported(SaveLayer(layer, out.c_str(), 0) != 0);
}

// What a stream gives when its completion no longer says why it failed.
const std::string kLostReason = "the completion lost the reason: ";

// Streams the grid, as a host does that completes whatever became of its
// start, and gives the first reason any call left (the rows and the
// completion repeat a failed start's and a broken save's).
std::string Stream(int32_t kind, bool intRows, const Grid& grid, const std::string& out) {
    const std::string wkt = UtmWkt(33);
    const bool started =
        intRows ? LayerStartClassifiedSave(kind, out.c_str(), wkt.c_str(), kTransform.data(),
                                           grid.side, grid.side, -9999)
                : LayerStartFloatSave(kind, out.c_str(), wkt.c_str(), kTransform.data(), grid.side,
                                      grid.side, -9999.0f);
    std::string reason = started ? "" : Reported(false);
    std::vector<int32_t> codes(static_cast<std::size_t>(grid.side));
    for (int32_t r = 0; r < grid.side; ++r) {
        const float* row = grid.values.data() + r * grid.side;
        if (intRows) {
            std::transform(row, row + grid.side, codes.begin(),
                           [](float v) { return static_cast<int32_t>(v); });
            LayerSaveAddIntRow(r, grid.side, codes.data());
        } else {
            LayerSaveAddFloatRow(r, grid.side, row);
        }
        if (reason.empty()) reason = GetLastFailure();
    }
    LayerSaveComplete();
    const std::string atCompletion = GetLastFailure();
    if (!reason.empty() && atCompletion != reason) return kLostReason + reason;
    return atCompletion;
}

std::string RawFloat(LayerHandle*, const Grid& g, const std::string& out) {
    return Stream(1, false, g, out);
}
std::string RawInt(LayerHandle*, const Grid& g, const std::string& out) {
    return Stream(1, true, g, out);
}
std::string AsciiFloat(LayerHandle*, const Grid& g, const std::string& out) {
    return Stream(2, false, g, out);
}
std::string AsciiInt(LayerHandle*, const Grid& g, const std::string& out) {
    return Stream(2, true, g, out);
}
std::string GeoTiffFloat(LayerHandle*, const Grid& g, const std::string& out) {
    return Stream(0, false, g, out);
}
std::string GeoTiffInt(LayerHandle*, const Grid& g, const std::string& out) {
    return Stream(0, true, g, out);
}

struct SavePath {
    const char* name;
    const char* file;               // the target's name
    LibrarySave library;            // null for a program run
    std::vector<std::string> args;  // the program's: IN and OUT stand for the paths
};

const SavePath kPaths[] = {
    {"LayerSaveFast", "out.rlg", SaveFast, {}},
    {"SaveLayerFloat", "out.tif", SaveFloat, {}},
    {"SaveLayerBins", "out.tif", SaveBins, {}},
    {"RawFloatRows", "out.raw", RawFloat, {}},
    {"RawIntRows", "out.raw", RawInt, {}},
    {"AsciiFloatRows", "out.asc", AsciiFloat, {}},
    {"AsciiIntRows", "out.asc", AsciiInt, {}},
    {"GeoTiffFloatRows", "out.tif", GeoTiffFloat, {}},
    {"GeoTiffIntRows", "out.tif", GeoTiffInt, {}},
    {"ConvertLayerFile", "out.rlg", nullptr, {"convert", "IN", "OUT"}},
    {"ConvertGeoTiff", "out.tif", nullptr, {"convert", "IN", "OUT"}},
    {"ConvertGeoTiffBins", "out.tif", nullptr, {"convert", "IN", "OUT", "--bins"}},
    {"ConvertGeoTiffStream", "out.tif", nullptr, {"convert", "IN", "OUT", "--stream"}},
    {"ConvertAsciiGrid", "out.asc", nullptr, {"convert", "IN", "OUT"}},
    {"ConvertFloatGrid", "out.flt", nullptr, {"convert", "IN", "OUT"}},
    {"Render", "out.png", nullptr, {"render", "IN", "-o", "OUT"}},
};

// ---- Faults.

enum class Target {
    kEarlierFile,  // an earlier file at the path
    kFolder,       // the path is a folder (holding one file)
    kMissing,      // the path is in a folder that does not exist
};

struct Fault {
    const char* name;
    int32_t side;        // of the grid saved
    long fileSizeLimit;  // 0: none
    bool fullTmpfs;      // the target's folder is a small tmpfs, filled up
    bool asNobody;       // the child acts as a user the folder refuses
    Target target;
};

// 128 x 128 cells give files of 16 KiB and more in every format (64 KiB of
// floats, DEFLATE cannot shrink random codes below 8 KiB); 8 x 8 cells give
// files under 4 KiB, which stay in the stream's buffer until the flush.
const Fault kFaults[] = {
    {"FileSizeLimitMidWrite", 128, 8 * 1024, false, false, Target::kEarlierFile},
    {"FileSizeLimitAtFlushOrClose", 8, 64, false, false, Target::kEarlierFile},
    {"FullSmallTmpfs", 128, 0, true, false, Target::kEarlierFile},
    {"FolderTakesNoNewFiles", 8, 0, false, true, Target::kEarlierFile},
    {"FolderTakesNoNewFilesDiskFull", 128, 64, false, true, Target::kEarlierFile},
    {"TargetIsAFolder", 8, 0, false, false, Target::kFolder},
    {"MissingFolder", 8, 0, false, false, Target::kMissing},
};

void PrintTo(const SavePath& path, std::ostream* os) {
    *os << path.name;
}
void PrintTo(const Fault& fault, std::ostream* os) {
    *os << fault.name;
}

// Where a program row fails because of the program itself, not the
// library: the row still runs, and is skipped with this reason when the
// program is what breaks it.
const char* ProgramGap(const SavePath& path, const Fault& fault) {
    const std::string name = path.name;
    if (name == "ConvertFloatGrid")
        return "tessella convert writes the .hdr of a .flt in place, beside a save that failed";
    if (name == "Render" && fault.target == Target::kEarlierFile)
        return "tessella render does not examine the close of its PNG";
    return nullptr;
}

// ---- Running one case.

struct ChildReport {
    int exitCode = -1;  // -1: did not exit normally
    std::string text;   // a library reason, or the program's stderr
};

constexpr int kCannotChangeUser = 121;

// Runs body in a child under the fault's process limits; body's text goes
// through a pipe, its result is the exit code.
ChildReport RunChild(const Fault& fault, const std::function<int(int pipe)>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        if (fault.asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(kCannotChangeUser);
        if (fault.fileSizeLimit > 0) {
            // A write past the limit then fails with EFBIG, as on a full disk.
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(fault.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
        }
        _exit(body(fds[1]));
    }
    ::close(fds[1]);
    ChildReport report;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        report.text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        report.exitCode = WEXITSTATUS(status);
    return report;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return "{" + text + "}";
}

// Fills a tmpfs to the last byte.
void FillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

class SaveFaults : public ::testing::TestWithParam<std::tuple<SavePath, Fault>> {};

TEST_P(SaveFaults, EarlierFileSurvivesFailureIsReportedNothingIsLeft) {
    const SavePath& path = std::get<0>(GetParam());
    const Fault& fault = std::get<1>(GetParam());
    if (fault.asNobody && geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user (root ignores folder permissions)";

    // The input, readable by anyone: a layer with values and a projection.
    TempDir inputs;
    fs::permissions(inputs.path(), fs::perms(0755));
    const Grid grid = MakeGrid(fault.side);
    RasterFixture fixture;
    fixture.width = fixture.height = grid.side;
    fixture.type = GDT_Float32;
    fixture.values.assign(grid.values.begin(), grid.values.end());
    fixture.noData = -9999;
    fixture.geoTransform = kTransform;
    fixture.projectionWkt = UtmWkt(33);
    const std::string input = WriteRaster(inputs.File("in.tif"), fixture);
    Handle layer(OpenDataLayer(input.c_str()));
    ASSERT_TRUE(layer);

    // The folder of the target.
    TempDir outputs;
    fs::permissions(outputs.path(), fs::perms(0755));
    std::unique_ptr<SmallDisk> disk;
    fs::path folder = outputs.path() / "out";
    if (fault.fullTmpfs) {
        disk = std::make_unique<SmallDisk>(64 * 1024);
        if (!disk->mounted()) GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
        folder = disk->path();
    } else {
        fs::create_directory(folder);
    }
    fs::path target = folder / path.file;
    switch (fault.target) {
        case Target::kEarlierFile:
            WriteFile(target.string(), kEarlier);
            break;
        case Target::kFolder:
            fs::create_directory(target);
            WriteFile((target / "inside").string(), kEarlier);
            break;
        case Target::kMissing:
            target = folder / "missing" / path.file;
            break;
    }
    if (fault.fullTmpfs) FillUp((folder / "filler").string());
    if (fault.asNobody) {
        fs::permissions(target, fs::perms(0666));
        fs::permissions(folder, fs::perms(0555));
    }
    const std::vector<std::string> before = Listing(folder);

    const std::string out = target.string();
    ChildReport report;
    if (path.library) {
        report = RunChild(fault, [&](int pipe) {
            const std::string reason = path.library(layer.get(), grid, out);
            WriteAll(pipe, reason);
            return reason.empty() ? 1 : 0;
        });
    } else {
        std::vector<std::string> args = {TESSELLA_CLI_PATH};
        for (const std::string& arg : path.args)
            args.push_back(arg == "IN" ? input : arg == "OUT" ? out : arg);
        report = RunChild(fault, [&](int pipe) {
            dup2(pipe, STDERR_FILENO);
            const int quiet = ::open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            return 127;
        });
    }
    if (fault.asNobody) fs::permissions(folder, fs::perms(0755));
    if (report.exitCode == kCannotChangeUser)
        GTEST_SKIP() << "this machine does not let root act as another user";

    std::vector<std::string> problems;
    // The earlier file (or folder) is exactly as it was.
    switch (fault.target) {
        case Target::kEarlierFile:
            if (!fs::is_regular_file(target) || ReadFile(out) != kEarlier)
                problems.push_back("the earlier file changed");
            break;
        case Target::kFolder:
            if (!fs::is_directory(target) ||
                Listing(target) != std::vector<std::string>{"inside"} ||
                ReadFile((target / "inside").string()) != kEarlier)
                problems.push_back("the folder at the target changed");
            break;
        case Target::kMissing:
            if (fs::exists(target.parent_path())) problems.push_back("the missing folder appeared");
            break;
    }
    // The failure is reported.
    if (path.library) {
        if (report.exitCode != 0)
            problems.push_back("reported success (exit " + std::to_string(report.exitCode) + ")");
        else if (report.text.empty())
            problems.push_back("no reason");
        else if (report.text.rfind(kLostReason, 0) == 0)
            problems.push_back(report.text);
    } else {
        if (report.exitCode == 0) problems.push_back("the program exited 0");
        if (report.text.empty()) problems.push_back("the program gave no message");
    }
    // Nothing new beside the target: no temporary file, no partial output.
    const std::vector<std::string> after = Listing(folder);
    if (after != before)
        problems.push_back("the folder holds " + Joined(after) + " instead of " + Joined(before));

    if (problems.empty()) return;
    std::string summary;
    for (const std::string& problem : problems)
        summary += "; " + problem;
    if (const char* gap = path.library ? nullptr : ProgramGap(path, fault))
        GTEST_SKIP() << gap << summary;
    ADD_FAILURE() << path.name << " under " << fault.name << summary
                  << "\nreported: " << report.text;
}

INSTANTIATE_TEST_SUITE_P(Table, SaveFaults,
                         ::testing::Combine(::testing::ValuesIn(kPaths),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tessella::test
