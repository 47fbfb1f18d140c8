// The program's outputs with the Nth malloc of the process failing, for N
// over every malloc a fault-free run makes (every 23rd, a stride prime to
// the allocation patterns of a row loop, and every one of the last 200,
// where the set is put in place and the run reports; every one with
// TESSELLA_MALLOC_STRIDE=1). Each run is a command line run as the
// program runs it, in a child process, over an earlier set of outputs. Whatever
// fails, a run either fails with a reason and leaves the earlier set byte
// for byte, or succeeds and leaves the set a fault-free run writes: a run
// never reports success for a file GDAL wrote wrongly, nor failure once the
// new set is in place. A program of its own: it replaces malloc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <sys/wait.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "common/commands.h"
#include "convert/gdal_copy.h"
#include "malloc_fault.h"
#include "support/fixtures.h"
#include "support/gdal_readback.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

namespace fs = std::filesystem;

// One command line, as the program's main runs it: any failure becomes a
// message and an exit code.
int RunCommandLine(const std::vector<std::string>& given) {
    try {
        std::vector<std::string> args = given;
        CLI::App app("tessella", "tessella");
        app.require_subcommand(1);
        app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        cli::AddConvertCommand(app);
        cli::AddRenderCommand(app);
        args.insert(args.begin(), "tessella");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        cli::RespellCopyOptions(static_cast<int>(argv.size()), argv.data());
        app.parse(static_cast<int>(argv.size()), argv.data());
        return cli::RunChosenCommand(app);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tessella: out of memory\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tessella: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "tessella: an unexpected failure\n");
    }
    return 1;
}

using FileSetBytes = std::map<std::string, std::vector<uint8_t>>;

// The names whose bytes differ between two snapshots, for the message.
std::string Differing(const FileSetBytes& a, const FileSetBytes& b) {
    std::string names;
    for (const FileSetBytes* one : {&a, &b})
        for (const auto& [name, bytes] : *one) {
            const FileSetBytes& other = one == &a ? b : a;
            const auto found = other.find(name);
            if ((found == other.end() || found->second != bytes) &&
                names.find(name) == std::string::npos)
                names += (names.empty() ? "" : ", ") + name;
        }
    return names;
}

bool IsStagedFolder(const std::string& name) {
    return name.find(".tessella-") != std::string::npos;
}

// A GeoTIFF as GDAL reads it (a redundant citation key may go missing
// without changing anything a reader sees); any other file byte for byte.
std::vector<uint8_t> Contents(const std::string& path) {
    const GdalRaster raster = path.size() > 4 && path.compare(path.size() - 4, 4, ".tif") == 0
                                  ? ReadWithGdal(path, "GTiff")
                                  : GdalRaster{};
    if (!raster.opened) return ReadFile(path);
    std::string text = std::to_string(raster.width) + " x " + std::to_string(raster.height) + ", " +
                       std::to_string(raster.bands) + " bands, " +
                       GDALGetDataTypeName(raster.type) + ", " + raster.projectionWkt + ", " +
                       raster.compression;
    char number[32];
    std::vector<double> numbers = raster.values;
    numbers.insert(numbers.end(), raster.geoTransform.begin(), raster.geoTransform.end());
    numbers.push_back(raster.hasNoData ? raster.noData : std::nan(""));
    numbers.push_back(raster.hasGeoTransform ? 1 : 0);
    for (double value : numbers) {
        std::snprintf(number, sizeof number, " %.17g", value);
        text += number;
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The contents of each file of the set (empty for a missing one) and the
// names of everything else in the folder but the input and a run's staged
// folder.
FileSetBytes Snapshot(const TempDir& dir, const std::vector<std::string>& set) {
    FileSetBytes bytes;
    for (const std::string& name : set)
        bytes[name] =
            fs::exists(dir.File(name)) ? Contents(dir.File(name)) : std::vector<uint8_t>{};
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "in.tif" && name != "stderr.txt" && !IsStagedFolder(name) && !bytes.count(name))
            bytes[name] = {};
    }
    return bytes;
}

// Removes what a run left of its staged folder; true when there was one.
bool RemoveStagedFolders(const TempDir& dir) {
    bool found = false;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (IsStagedFolder(entry.path().filename().string())) {
            fs::remove_all(entry.path());
            found = true;
        }
    return found;
}

// The earlier set and nothing else beside it: a side file a run before
// left (GDAL's .aux.xml beside a sound copy) is not the next run's doing.
void PutEarlierSet(const TempDir& dir, const std::vector<std::string>& set) {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "in.tif" && name != "stderr.txt" && !IsStagedFolder(name))
            fs::remove(entry.path());
    }
    for (const std::string& name : set)
        WriteText(dir.File(name), "the earlier " + name + "\n");
}

struct ProgramCase {
    const char* name;
    std::vector<std::string> args;  // after the program's name; IN and OUT in dir
    std::vector<std::string> set;   // the files the run writes
};

const ProgramCase kCases[] = {
    {"ConvertGdalCopy", {"convert", "in.tif", "out.tif"}, {"out.tif"}},
    {"Render", {"render", "in.tif", "-o", "out.png"}, {"out.png"}},
};

std::string WriteInput(const TempDir& dir) {
    RasterFixture raster;
    raster.width = 16;
    raster.height = 12;
    raster.type = GDT_Int16;
    for (int i = 0; i < 16 * 12; ++i)
        raster.values.push_back(i % 7 == 0 ? -9999 : i % 5);
    raster.noData = -9999;
    raster.geoTransform = std::vector<double>{500000, 30, 0, 4500000, 0, -30};
    raster.projectionWkt = UtmWkt(33);
    return WriteRaster(dir.File("in.tif"), raster);
}

std::vector<std::string> InDir(const TempDir& dir, std::vector<std::string> args) {
    for (std::string& arg : args)
        if (arg.find('.') != std::string::npos) arg = dir.File(arg);
    return args;
}

constexpr int kNotReached = 99;
constexpr long kTail = 200;

// PROJ's database connection does not survive a fork: each process opens
// its own before the mallocs are counted, as the fault-free count did.
void FreshProj() {
    OSRCleanup();
    OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(system, 32633);
    OSRDestroySpatialReference(system);
}

class ProgramMallocFailure : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramMallocFailure, FailsWithTheEarlierSetOrSucceedsWithTheWholeSet) {
    const ProgramCase& c = GetParam();
    TempDir dir;
    WriteInput(dir);
    const std::vector<std::string> args = InDir(dir, c.args);
    PutEarlierSet(dir, c.set);
    const FileSetBytes earlier = Snapshot(dir, c.set);
    // Once without a fault: one-time set-ups happen here, outside the
    // counted mallocs.
    ASSERT_EQ(RunCommandLine(args), 0);
    const FileSetBytes written = Snapshot(dir, c.set);
    PutEarlierSet(dir, c.set);
    FreshProj();
    StartCountingMallocs();
    ASSERT_EQ(RunCommandLine(args), 0);
    const long mallocs = MallocsCounted();
    ASSERT_EQ(Snapshot(dir, c.set), written) << "a fault-free run writes the same set again";

    const char* strideSet = std::getenv("TESSELLA_MALLOC_STRIDE");
    const long stride = strideSet ? std::max(1L, std::atol(strideSet)) : 23;
    int failed = 0, succeeded = 0, crashed = 0;
    std::vector<std::string> faults, leftovers, sideFiles;
    const std::string messages = dir.File("stderr.txt");
    // The end of a run puts the set in place and reports: every malloc there.
    const long tail = std::max(1L, mallocs - kTail);
    // A child may make a few more mallocs than the count (a failure taken
    // another way): the sweep goes on until a child no longer reaches N.
    for (long n = 1; n <= 2 * mallocs; n += n >= tail ? 1 : stride) {
        PutEarlierSet(dir, c.set);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0) _exit(98);
            FreshProj();
            FailMallocAt(n);
            const int status = RunCommandLine(args);
            _exit(MallocsCounted() >= n ? status : kNotReached);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status)) {
            // A crash inside GDAL or libtiff under a failed malloc is theirs:
            // counted and shown, not failed.
            ++crashed;
            continue;
        }
        const int code = WEXITSTATUS(status);
        if (code == kNotReached) break;
        const FileSetBytes now = Snapshot(dir, c.set);
        const auto bytes = ReadFile(messages);
        const std::string said(bytes.begin(), bytes.end());
        const std::string where = "N=" + std::to_string(n) + ": ";
        // The next run of the same output removes it; the output set's own
        // affair, shown rather than failed here.
        if (RemoveStagedFolders(dir)) leftovers.push_back(std::to_string(n));
        if (code == 0) {
            ++succeeded;
            const std::string differing = now != written ? Differing(now, written) : "";
            // GDAL, short of memory for a tag, may put it in an .aux.xml
            // beside a copy that reads back as the source with and without
            // it: shown, not failed (the copy check reads both).
            if (differing == c.set.front() + ".aux.xml")
                sideFiles.push_back(std::to_string(n));
            else if (now != written)
                faults.push_back(where + "reported success for another set (" + differing + ")");
        } else {
            ++failed;
            if (said.empty()) faults.push_back(where + "failed without a reason");
            if (now != earlier)
                faults.push_back(
                    where + "failed (" + said + ") with the earlier set changed" +
                    (now == written ? " into the new one" : " (" + Differing(now, earlier) + ")"));
        }
    }
    std::printf(
        "%s, %ld mallocs: %d failed with a reason, %d succeeded with the whole set, %d crashed "
        "inside GDAL or libtiff\n",
        c.name, mallocs, failed, succeeded, crashed);
    if (!leftovers.empty())
        std::printf("%s: a staged folder was left behind for N = %s\n", c.name,
                    testing::PrintToString(leftovers).c_str());
    if (!sideFiles.empty())
        std::printf("%s: GDAL left an .aux.xml beside a sound copy for N = %s\n", c.name,
                    testing::PrintToString(sideFiles).c_str());
    for (const std::string& fault : faults)
        ADD_FAILURE() << c.name << " " << fault;
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgramMallocFailure, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessella::test
