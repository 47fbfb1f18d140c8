// `tessella stats` against `tessella info` on rasters that fit: the windowed
// figures equal the whole opening's, bit for bit for the range, counts,
// distribution and classes, to float32 for the mean and deviation; and the
// failures that name what failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

using nlohmann::json;

// Runs the built command-line program on small rasters written to a temporary directory and checks
// its output, exit code and messages. The raster builders write a file and hand back its path;
// JsonOf turns a run into JSON, and ExpectSameFigures compares the figures of an `info` run with
// those of a `stats` run on the same file. The builders fill their cells from formulas of column
// and row, so a window's contents depend on its place and a misplaced read shows in the figures.
// The last test starts the program itself, since it has to find and kill a worker while the
// program is still running.
ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

// Calls cell with column first and row second, and appends row after row, so the value of (c, r)
// lands at index r * width + c.
std::vector<double> Values(int width, int height, const std::function<double(int, int)>& cell) {
    std::vector<double> values;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            values.push_back(cell(c, r));
    return values;
}

// The order of the tests decides cells that match several: (0, 0) meets the first two and becomes
// NaN. Cell (5, 1) passes both, since 36 % 29 is 7 and 8 % 31 is 8, and gets -5. StripedFloat
// declares -5 as no-data; Masked uses the same cells without declaring it.
double Fractional(int c, int r) {
    if ((c * 7 + r) % 29 == 0) return NAN;
    if ((c + r * 3) % 31 == 0) return -9999.0;
    if ((c * r) % 37 == 5) return -5.0;  // the no-data value
    return std::sin(0.05 * c) * std::cos(0.031 * r) * 800.0 + 0.125 * c;
}

// Gives whole numbers from -5 to 34. Zero comes from the first test and also from the formula: (0,
// 15) has 15 % 7 = 1, yet 45 % 40 - 5 is 0. Where a builder declares 0 as no-data, both kinds
// count as missing.
double Whole(int c, int r) {
    return (c % 23 == 0 && r % 7 == 0) ? 0.0 : static_cast<double>((c * 7 + r * 3) % 40 - 5);
}

std::string StripedFloat(const TempDir& dir) {
    RasterFixture f;
    f.width = 173;
    f.height = 131;
    f.values = Values(f.width, f.height, Fractional);
    f.noData = -5.0;
    // GDAL's order: left edge, cell width, rotation, top edge, rotation, cell height. The negative
    // height makes rows run southward from 4650000 in steps of 30.
    f.geoTransform = std::vector<double>{500000, 30, 0, 4650000, 0, -30};
    f.projectionWkt = UtmWkt(33);
    return WriteRaster(dir.File("striped.tif"), f);
}

std::string TiledWhole(const TempDir& dir) {
    RasterFixture f;
    f.width = 150;
    f.height = 90;
    f.type = GDT_Int16;
    f.values = Values(f.width, f.height, Whole);
    f.noData = 0.0;
    // Neither side is a multiple of 32: the fifth tile column holds 150 - 128 = 22 columns and the
    // third tile row 90 - 64 = 26 rows, so partly filled tiles are read too.
    f.options = {"TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32", "COMPRESS=DEFLATE"};
    return WriteRaster(dir.File("tiled.tif"), f);
}

// Whole numbers but for one cell near the upper-left corner.
std::string OneFraction(const TempDir& dir) {
    RasterFixture f;
    f.width = 64;
    f.height = 48;
    // Whole would give 22 at (3, 2); the 2.5 there is the only fraction. A window without that
    // cell sees nothing but whole numbers, so the windows have to be judged together.
    f.values = Values(f.width, f.height,
                      [](int c, int r) { return c == 3 && r == 2 ? 2.5 : Whole(c, r); });
    return WriteRaster(dir.File("one_fraction.tif"), f);
}

std::string Constant(const TempDir& dir) {
    RasterFixture f;
    f.width = 40;
    f.height = 30;
    // Minimum and maximum are equal here, so the range is zero wide and the deviation is zero.
    f.values = Values(f.width, f.height, [](int, int) { return 5.0; });
    return WriteRaster(dir.File("constant.tif"), f);  // no no-data declared
}

std::string AllMissing(const TempDir& dir) {
    RasterFixture f;
    f.width = 20;
    f.height = 10;
    // Odd columns are NaN and even ones -9999, with no no-data value declared, so no cell holds an
    // ordinary number.
    f.values = Values(f.width, f.height, [](int c, int) { return c % 2 ? NAN : -9999.0; });
    return WriteRaster(dir.File("missing.tif"), f);
}

// A float raster with a mask of its own (every band), zero over a block.
std::string Masked(const TempDir& dir) {
    RasterFixture f;
    f.width = 90;
    f.height = 70;
    f.values = Values(f.width, f.height, Fractional);
    const std::string path = WriteRaster(dir.File("masked.tif"), f);
    // Reopened for update because the mask is added to a raster that already exists on disk.
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    EXPECT_EQ(GDALCreateMaskBand(band, GMF_PER_DATASET), CE_None);
    GDALRasterBandH mask = GDALGetMaskBand(band);
    // In a mask band 255 marks a valid cell and 0 a masked one. The loops clear rows 10 to 39 and
    // columns 20 to 64, which is 30 x 45 = 1350 of the 6300 cells.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(f.width) * f.height, 255);
    for (int r = 10; r < 40; ++r)
        for (int c = 20; c < 65; ++c)
            bytes[static_cast<std::size_t>(r) * f.width + c] = 0;
    EXPECT_EQ(GDALRasterIO(mask, GF_Write, 0, 0, f.width, f.height, bytes.data(), f.width, f.height,
                           GDT_Byte, 0, 0),
              CE_None);
    // Closing flushes the mask to disk; the program under test is another process and sees only
    // what has been written.
    GDALClose(dataset);
    return path;
}

// A VRT mosaic of 4 x 4 Float32 files of 30 x 20 cells, whole numbers.
std::string Mosaic(const TempDir& dir) {
    std::vector<std::string> files;
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx) {
            RasterFixture f;
            f.width = 30;
            f.height = 20;
            // Shifting by the part's place makes the mosaic one continuous Whole pattern over 120
            // x 80 cells: the first cell of part (1, 2) is Whole(30, 40).
            f.values =
                Values(30, 20, [&](int c, int r) { return Whole(c + 30 * tx, r + 20 * ty); });
            f.noData = 0.0;
            // Parts touch without gap or overlap: part (1, 2) starts at x 30 and y -40, with cells
            // one unit wide.
            f.geoTransform = std::vector<double>{30.0 * tx, 1, 0, -20.0 * ty, 0, -1};
            files.push_back(WriteRaster(
                dir.File("part_" + std::to_string(tx) + "_" + std::to_string(ty) + ".tif"), f));
        }
    // The pointers refer into the strings of files, so they are taken only once that vector has
    // stopped growing; a reallocation would leave them dangling.
    std::vector<const char*> names;
    for (const auto& name : files)
        names.push_back(name.c_str());
    const std::string path = dir.File("mosaic.vrt");
    GDALDatasetH vrt = GDALBuildVRT(path.c_str(), static_cast<int>(names.size()), nullptr,
                                    names.data(), nullptr, nullptr);
    EXPECT_NE(vrt, nullptr);
    // The VRT is written out when its dataset is closed, so this must come before the path is
    // used.
    GDALClose(vrt);
    return path;
}

// A failed run is recorded with the program's own message and gives a null JSON value, so that
// error text is never parsed.
json JsonOf(const std::vector<std::string>& args) {
    const ProgramResult result = Tessella(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.exitCode == 0 ? json::parse(result.out) : json();
}

// Mean and deviation are merged pairwise, so they agree to float32; every
// other figure is the same number.
void ExpectSameFigures(json whole, json windowed, const std::string& where) {
    // Both documents are taken by value because the loop erases keys from them, while the caller
    // compares the same whole document with several plans.
    for (const char* key : {"mean", "standardDeviation"}) {
        if (!whole.contains(key)) continue;
        if (whole[key].is_null()) {
            EXPECT_TRUE(windowed[key].is_null()) << where << " " << key;
        } else {
            // Rounding both sides to float drops differences in the last bits of the doubles,
            // which the order of summing can change.
            EXPECT_EQ(static_cast<float>(whole[key].get<double>()),
                      static_cast<float>(windowed[key].get<double>()))
                << where << " " << key;
        }
        // Removed so that the comparison below can demand exact equality of what is left,
        // including a key present on one side only.
        whole.erase(key);
        windowed.erase(key);
    }
    EXPECT_EQ(whole, windowed) << where << "\nwhole:    " << whole.dump()
                               << "\nwindowed: " << windowed.dump();
}

TEST(StatsCommand, WindowedFiguresEqualTheWholeOpening) {
    TempDir dir;
    const struct {
        const char* name;
        std::function<std::string(const TempDir&)> make;
        bool classes;
    } rasters[] = {{"striped float with no-data, NaN and -9999", StripedFloat, false},
                   {"tiled whole numbers", TiledWhole, true},
                   {"whole numbers but one cell", OneFraction, true},
                   {"constant without no-data", Constant, false},
                   {"all missing", AllMissing, false},
                   {"own mask", Masked, false},
                   {"VRT mosaic of 16 files", Mosaic, true}};
    // Every fractional window read twice (the default), every one kept
    // between the passes, and a budget that keeps a few.
    const std::vector<std::vector<std::string>> plans = {
        {},
        {"--window", "17,13", "--workers", "3"},
        {"--window", "17,13", "--memory", "1G"},
        {"--window", "17,13", "--workers", "3", "--memory", "8K"},
        {"--window", "1000,1", "--workers", "2"},
        {"--window", "7,1000", "--workers", "1"}};
    // Neither 17 nor 13 divides a width or height of these rasters, so windows at the edges come
    // out partial. A 1000 exceeds every side, the longest being 173, which gives windows that span
    // a full row or a full column.
    for (const auto& raster : rasters) {
        const std::string path = raster.make(dir);
        for (const bool classified : {false, true}) {
            if (classified && !raster.classes) continue;
            std::vector<std::string> base = {"info", path, "--json"};
            if (classified) base.push_back("--classified");
            // One whole opening per raster and mode serves as the reference for all the plans.
            const json whole = JsonOf(base);
            for (const auto& plan : plans) {
                std::vector<std::string> args = base;
                // Only the command word changes; path, --json and --classified stay the same for
                // both commands.
                args[0] = "stats";
                args.insert(args.end(), plan.begin(), plan.end());
                std::string where = std::string(raster.name) + (classified ? " classified" : "");
                for (const auto& a : plan)
                    where += " " + a;
                ExpectSameFigures(whole, JsonOf(args), where);
            }
        }
    }
}

TEST(StatsCommand, TextFormCarriesTheSameFigures) {
    TempDir dir;
    const std::string path = StripedFloat(dir);
    const ProgramResult info = Tessella({"info", path});
    // 173 and 131 are not multiples of 40, so the right and bottom edges do not fill a window.
    const ProgramResult stats = Tessella({"stats", path, "--window", "40,40"});
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    // Mean and deviation are printed to float32's nine digits.
    EXPECT_EQ(info.out, stats.out);
}

TEST(StatsCommand, FailuresNameWhatFailedAndExitNonZero) {
    TempDir dir;
    const std::string good = StripedFloat(dir);
    // Half a striped file: the windows past the cut cannot be read.
    const std::string cut = dir.File("cut.tif");
    std::filesystem::copy_file(good, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    const std::string empty = dir.File("empty.vrt");
    WriteText(empty,
              "<VRTDataset rasterXSize=\"0\" rasterYSize=\"10\">"
              "<VRTRasterBand dataType=\"Float32\" band=\"1\"/></VRTDataset>");
    const std::string own = dir.File("own.rlg");
    WriteText(own, "not read");
    // Two million cells, none of them stored: in 1 x 1 windows, two million.
    const std::string wide = dir.File("wide.vrt");
    WriteText(wide,
              "<VRTDataset rasterXSize=\"2000\" rasterYSize=\"1000\">"
              "<VRTRasterBand dataType=\"Byte\" band=\"1\"/></VRTDataset>");
    const struct {
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> says;
    } cases[] = {
        {{"stats", dir.File("absent.tif")}, 1, {"absent.tif", "No such file"}},
        {{"stats", cut, "--window", "173,10"}, 1, {"cut.tif: window", "cannot be read"}},
        {{"stats", empty}, 1, {"empty.vrt", "0 x 10"}},
        {{"stats", own}, 1, {"own.rlg", "through GDAL"}},
        {{"stats", good, "--window", "0,5"}, 2, {"--window"}},
        {{"stats", good, "--band", "2"}, 2, {"band 2 is out of range"}},
        {{"stats", good, "--memory", "-5"}, 2, {"--memory", "negative"}},
        {{"stats", wide, "--window", "1,1"}, 2, {"--window 1,1", "2000000 windows"}},
    };
    for (const auto& c : cases) {
        const ProgramResult result = Tessella(c.args);
        EXPECT_EQ(result.exitCode, c.exit) << c.args[1] << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        for (const auto& words : c.says)
            EXPECT_NE(result.err.find(words), std::string::npos) << result.err;
    }
}

// The worker processes of a running program, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    // The kernel lists children per thread; using the pid as thread id selects the main thread, so
    // only workers started from it are found. If the process has gone, the file does not open and
    // the list stays empty.
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    std::vector<pid_t> children;
    for (pid_t child; list >> child;)
        children.push_back(child);
    return children;
}

TEST(StatsCommand, AWorkerKilledMidJobFailsTheJobWithItsReason) {
    TempDir dir;
    RasterFixture f;
    // One window per row makes 1024 windows, which keeps the workers busy long enough for the kill
    // to land during the job.
    f.width = 1024;
    f.height = 1024;
    f.values = Values(f.width, f.height, Fractional);
    const std::string path = WriteRaster(dir.File("large.tif"), f);
    const std::string out = dir.File("out.txt"), err = dir.File("err.txt");
    // Standard output and error go to files, so the program can run on while the test looks for
    // its children, with no pipe to drain.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<std::string> args = {TESSELLA_CLI_PATH, "stats", path, "--workers", "2",
                                     "--window",        "1024,1"};
    // argv points into the strings of args, which must stay unchanged until the spawn has
    // returned; the closing null pointer ends the list.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t program = 0;
    ASSERT_EQ(posix_spawn(&program, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    bool killed = false;
    // Sleeps of 200 microseconds over 20000 tries give at least four seconds to see a worker. A
    // kill that fails leaves killed false, and the search goes on.
    for (int tries = 0; tries < 20000 && !killed; ++tries) {
        const auto children = ChildrenOf(program);
        if (!children.empty())
            killed = kill(children.front(), SIGKILL) == 0;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int status = 0;
    // Waiting comes before the assertion, so the program is reaped even when no worker was seen,
    // and both files are complete when read.
    waitpid(program, &status, 0);
    ASSERT_TRUE(killed) << "no worker was seen";
    // The program itself must exit normally with 1; being ended by a signal along with its worker
    // would fail here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream message(err);
    const std::string text((std::istreambuf_iterator<char>(message)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("large.tif: "), std::string::npos) << text;
    // Signal 9 is SIGKILL, the one sent above.
    EXPECT_NE(text.find("a worker stopped on signal 9"), std::string::npos) << text;
    EXPECT_EQ(std::filesystem::file_size(out), 0u);
}

}  // namespace
}  // namespace tessella::test
