// Worker threads never end the host: a band that throws hands its failure to
// the calling thread, threads that cannot start mean fewer threads, and an
// opening gives the same layer or the same failure whatever the number of
// decoding threads.
#include <cpl_conv.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "platform/row_bands.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

constexpr int kSide = 256;

// A DEFLATE-tiled Int16 raster of 16 x 16 tiles (so its blocks are decoded
// on threads), with one tile's bytes overwritten when `corrupt`.
std::string TiledRaster(const TempDir& dir, const std::string& name, bool corrupt) {
    RasterFixture fixture;
    fixture.width = fixture.height = kSide;
    fixture.type = GDT_Int16;
    for (int i = 0; i < kSide * kSide; ++i)
        fixture.values.push_back((i * 7) % 11);
    fixture.geoTransform = std::vector<double>{0, 1, 0, kSide, 0, -1};
    fixture.options = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"};
    const std::string path = WriteRaster(dir.File(name), fixture);
    if (!corrupt) return path;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const long offset = std::atol(GDALGetMetadataItem(band, "BLOCK_OFFSET_3_9", "TIFF"));
    const long size = std::atol(GDALGetMetadataItem(band, "BLOCK_SIZE_3_9", "TIFF"));
    GDALClose(dataset);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset + 2);
    for (long i = 2; i < size; ++i)
        file.put('\x55');
    return path;
}

struct Outcome {
    bool opened = false;
    std::vector<float> values;
    std::string reason;
};

Outcome Open(const std::string& path, bool classified) {
    Outcome outcome;
    LayerHandle* layer =
        classified ? OpenClassifiedLayer(path.c_str()) : OpenDataLayer(path.c_str());
    outcome.reason = GetLastFailure();
    if (!layer) return outcome;
    outcome.opened = true;
    if (!classified) outcome.values = ReadAllValues(layer);
    LayerDispose(layer);
    return outcome;
}

// The band that holds the failing row throws; the bands are as many as the
// processors allow, so the rows of the others are the ones that must be done.
TEST(ThreadFailure, ABandThatThrowsReachesTheCallerAfterEveryBandEnded) {
    constexpr int32_t kRows = 64;
    for (const int32_t failing : {0, 1, 31, 63}) {
        std::vector<std::atomic<int>> done(kRows);
        std::vector<std::atomic<int>> thrown(kRows);
        bool caught = false;
        try {
            ForEachRowBand(kRows, 8, [&](int32_t first, int32_t end) {
                if (first <= failing && failing < end) {
                    for (int32_t row = first; row < end; ++row)
                        thrown[row].fetch_add(1);
                    throw std::bad_alloc();
                }
                for (int32_t row = first; row < end; ++row)
                    done[row].fetch_add(1);
            });
        } catch (const std::bad_alloc&) {
            caught = true;
        }
        EXPECT_TRUE(caught) << "row " << failing;
        for (int32_t row = 0; row < kRows; ++row)
            EXPECT_EQ(done[row].load() + thrown[row].load(), 1)
                << "row " << row << ", failing row " << failing;
    }
}

// The same layer or the same reason on 1 to 16 decoding threads, the corrupt
// tile included.
TEST(ThreadFailure, OpeningsDoNotDependOnTheNumberOfThreads) {
    TempDir dir;
    const std::string whole = TiledRaster(dir, "whole.tif", false);
    const std::string corrupt = TiledRaster(dir, "corrupt.tif", true);
    for (const bool classified : {false, true}) {
        for (const std::string& path : {whole, corrupt}) {
            CPLSetConfigOption("GDAL_NUM_THREADS", "1");
            const Outcome alone = Open(path, classified);
            EXPECT_EQ(alone.opened, path == whole) << path;
            for (const char* threads : {"2", "4", "16"}) {
                CPLSetConfigOption("GDAL_NUM_THREADS", threads);
                const Outcome many = Open(path, classified);
                EXPECT_EQ(many.opened, alone.opened) << path << " on " << threads << " threads";
                EXPECT_EQ(many.reason, alone.reason) << path << " on " << threads << " threads";
                EXPECT_EQ(many.values, alone.values) << path << " on " << threads << " threads";
            }
        }
    }
    CPLSetConfigOption("GDAL_NUM_THREADS", nullptr);
}

// Under an address-space limit that leaves no room for a thread's stack, no
// thread starts: the caller does all the work, and the result is the same.
TEST(ThreadFailure, ThreadsThatCannotStartMeanFewerThreads) {
    TempDir dir;
    const std::string path = TiledRaster(dir, "whole.tif", false);
    CPLSetConfigOption("GDAL_NUM_THREADS", "8");
    const Outcome expected = Open(path, false);
    ASSERT_TRUE(expected.opened);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Warm every allocation the opening makes once, then hold the
        // address space to what is mapped now and a little more.
        Open(path, false);
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4 << 20);
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        // However many bands the processors allow, each row is done once.
        std::atomic<int32_t> rows{0};
        ForEachRowBand(64, 8, [&](int32_t first, int32_t end) { rows.fetch_add(end - first); });
        const Outcome limited = Open(path, false);
        _exit(limited.opened && limited.values == expected.values && rows.load() == 64 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    CPLSetConfigOption("GDAL_NUM_THREADS", nullptr);
    ASSERT_TRUE(WIFEXITED(status)) << "the host died (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another result under the limit, 2: no limit set";
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSELLA_TEST_UNDER_ASAN 1
#endif
#endif

// A host that loads the engine at run time opens a raster under limits on
// its address space spread from 64 KiB to twice what the opening maps at its
// peak (thread stacks and their heaps included), geometrically, so that the tight
// limits where the first allocations fail are as well covered as the wide
// ones where only the threads' fail. Every limit ends in the layer or in a
// failure with its reason, never in the host's death, on 1, 2 or 8 decoding
// threads; the widest opens.
TEST(ThreadFailure, AddressSpaceLimitsNeverEndTheHost) {
#ifdef TESSELLA_TEST_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's own mappings do not fit under an address-space limit";
#endif
    TempDir dir;
    const std::string path = TiledRaster(dir, "whole.tif", false);
    constexpr int kLimits = 30;
    for (const char* threads : {"1", "2", "8"}) {
        setenv("GDAL_NUM_THREADS", threads, 1);
        const ProgramResult unlimited =
            RunProgram(TESSELLA_LIMIT_HOST_PATH, {TESSELLA_LIBRARY_PATH, path, "-1"});
        ASSERT_EQ(unlimited.exitCode, 0) << threads << " threads: " << unlimited.out;
        const double peak = std::atof(unlimited.out.c_str());
        ASSERT_GT(peak, 64) << threads << " threads";
        const double widest = 2 * peak;
        std::string table;
        int opened = 0, refused = 0, deaths = 0;
        for (int k = 0; k < kLimits; ++k) {
            const long kib = std::lround(64 * std::pow(widest / 64, k / double(kLimits - 1)));
            const ProgramResult limited = RunProgram(
                TESSELLA_LIMIT_HOST_PATH, {TESSELLA_LIBRARY_PATH, path, std::to_string(kib)});
            const bool death = limited.exitCode != 0 && limited.exitCode != 1;
            opened += limited.exitCode == 0;
            refused += limited.exitCode == 1;
            deaths += death;
            table +=
                "  " + std::to_string(kib) + " KiB: " +
                (limited.exitCode == 0 ? std::string("opened")
                 : death ? "died (exit " + std::to_string(limited.exitCode) + ") " + limited.err
                         : "refused: " + limited.out);
            if (table.back() != '\n') table += '\n';
            if (k == kLimits - 1) {
                EXPECT_EQ(limited.exitCode, 0) << threads << " threads";
            }
        }
        std::printf("%s decoding threads: %d opened, %d refused with a reason, %d deaths\n%s",
                    threads, opened, refused, deaths, table.c_str());
        EXPECT_EQ(deaths, 0) << threads << " threads:\n" << table;
    }
    unsetenv("GDAL_NUM_THREADS");
}

}  // namespace
}  // namespace tessella::test
