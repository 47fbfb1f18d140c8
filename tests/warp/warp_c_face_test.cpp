// The warp library's C face, as a host calls it: operands among the option
// texts, a parse failure kept for the warp, progress that reaches the end
// or stops the warp with nothing put in place, and never a line printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "tessella_warp.h"
#include "warp/warp_fixtures.h"

namespace tessella::test {
namespace {

namespace fs = std::filesystem;

// Holds one set of options for a test's scope, so the handle is freed even when an ASSERT returns
// early. The texts need to live only as long as the constructor's argument.
struct OptionsKeeper {
    TessellaWarpOptions* options;
    explicit OptionsKeeper(std::vector<const char*> texts) {
        // The library gets no count, only the array, so a null pointer has to end it; an empty
        // list arrives as that null alone.
        texts.push_back(nullptr);
        options = TessellaWarpOptionsNew(texts.data());
    }
    ~OptionsKeeper() { TessellaWarpOptionsFree(options); }
};

// What the process writes to stderr while `call` runs.
template <typename Call>
std::string StderrOf(const TempDir& dir, Call call) {
    const std::string path = dir.File("stderr.txt");
    // Text already buffered goes to the real stderr first, or it would be counted as output of
    // `call`.
    std::fflush(stderr);
    // The descriptor itself is redirected, not the C++ stream, so writes from other threads and
    // from C libraries are caught too.
    const int saved = dup(STDERR_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
    call();
    // Flushed before the descriptor is put back, so that what `call` left in the buffer lands in
    // the file and is read below.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(WarpCFace, OperandsAreTheWordsThatAreNotOptions) {
    OptionsKeeper none({});
    EXPECT_STREQ(TessellaWarpOptionsGetFailure(none.options), "");
    EXPECT_EQ(TessellaWarpOptionsGetOperandCount(none.options), 0);
    // -te takes four texts and -r takes one, so ten texts leave a.tif, b.tif and c.tif as operands
    // 0, 1 and 2. The negative numbers count as values of -te, not as options.
    OptionsKeeper mixed(
        {"a.tif", "-te", "-180", "-90", "180", "90", "b.tif", "-r", "cubic", "c.tif"});
    EXPECT_STREQ(TessellaWarpOptionsGetFailure(mixed.options), "");
    ASSERT_EQ(TessellaWarpOptionsGetOperandCount(mixed.options), 3);
    EXPECT_STREQ(TessellaWarpOptionsGetOperand(mixed.options, 1), "b.tif");
    // One past the last operand and a negative index both give null instead of a failure.
    EXPECT_EQ(TessellaWarpOptionsGetOperand(mixed.options, 3), nullptr);
    EXPECT_EQ(TessellaWarpOptionsGetOperand(mixed.options, -1), nullptr);
    // A null handle is a legal argument throughout: no operands, an empty failure text, a usage
    // status from the warp, and a free that does nothing visible.
    TessellaWarpOptions* absent = nullptr;
    EXPECT_EQ(TessellaWarpOptionsGetOperandCount(absent), 0);
    EXPECT_STREQ(TessellaWarpOptionsGetFailure(absent), "");
    EXPECT_EQ(TessellaWarp(absent, nullptr, 0, "out.tif"), TESSELLA_WARP_USAGE);
    TessellaWarpOptionsFree(absent);
}

TEST(WarpCFace, AParseFailureIsTheWarpsUsageFailure) {
    TempDir dir;
    const std::string source =
        MakeWarpSource(dir.File("utm.tif"), CellKind::kNoDataInt16, Placements()[1]);
    // The options object exists in spite of the bad text and carries the failure. The source is a
    // good raster, so the usage status below can come only from the parse.
    OptionsKeeper options({"-te", "1", "2", "3"});
    EXPECT_STREQ(TessellaWarpOptionsGetFailure(options.options), "-te takes 4 values");
    const char* sources[] = {source.c_str()};
    const std::string out = dir.File("out.tif");
    EXPECT_EQ(TessellaWarp(options.options, sources, 1, out.c_str()), TESSELLA_WARP_USAGE);
    // The warp leaves the parse's words as they were.
    EXPECT_STREQ(TessellaWarpOptionsGetFailure(options.options), "-te takes 4 values");
    EXPECT_FALSE(fs::exists(out));
}

// `user` is the pointer handed over with the callback, here the test's vector. A nonzero return
// lets the warp go on.
int32_t Record(double fraction, void* user) {
    static_cast<std::vector<double>*>(user)->push_back(fraction);
    return 1;
}

// Zero at the first call asks the warp to stop.
int32_t StopAtOnce(double, void*) {
    return 0;
}

TEST(WarpCFace, ProgressReachesTheEndOrStopsTheWarp) {
    TempDir dir;
    const std::string source =
        MakeWarpSource(dir.File("utm.tif"), CellKind::kNoDataInt16, Placements()[1]);
    const char* sources[] = {source.c_str()};
    for (const char* out : {"out.tif", "out.cog.tif"}) {
        SCOPED_TRACE(out);
        const std::string path = dir.File(out);
        OptionsKeeper options({"-t_srs", "EPSG:4326"});
        std::vector<double> fractions;
        TessellaWarpOptionsSetProgress(options.options, Record, &fractions);
        ASSERT_EQ(TessellaWarp(options.options, sources, 1, path.c_str()), TESSELLA_WARP_DONE)
            << TessellaWarpOptionsGetFailure(options.options);
        ASSERT_FALSE(fractions.empty());
        EXPECT_EQ(fractions.back(), 1.0);
        // Equal neighbours pass: progress may repeat a fraction but may not go back.
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

        // Kept to show, byte for byte, that the stopped warp below leaves the finished output
        // alone.
        const std::vector<uint8_t> earlier = ReadFile(path);
        // The same options are used again; this replaces Record, so the second warp no longer
        // touches `fractions`.
        TessellaWarpOptionsSetProgress(options.options, StopAtOnce, nullptr);
        int32_t status = 0;
        // GDAL's own words on the stop are kept, not printed, whichever
        // thread of the warper stops.
        const std::string printed = StderrOf(
            dir, [&] { status = TessellaWarp(options.options, sources, 1, path.c_str()); });
        EXPECT_EQ(status, TESSELLA_WARP_FAILED);
        EXPECT_EQ(printed, "");
        EXPECT_NE(std::string(TessellaWarpOptionsGetFailure(options.options)), "");
        EXPECT_EQ(ReadFile(path), earlier) << "the earlier OUT stays";
    }
    // StderrOf made this file in the same directory, and it would spoil the count. What remains is
    // utm.tif, out.tif and out.cog.tif.
    fs::remove(dir.File("stderr.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
        << "the source and the two outputs, no staging left";
}

TEST(WarpCFace, FailuresArePutInWordsNeverPrinted) {
    TempDir dir;
    const std::string absent = dir.File("absent.tif"), out = dir.File("out.tif");
    const char* sources[] = {absent.c_str()};
    OptionsKeeper options({"-t_srs", "EPSG:4326"});
    int32_t status = 0;
    const std::string printed =
        StderrOf(dir, [&] { status = TessellaWarp(options.options, sources, 1, out.c_str()); });
    EXPECT_EQ(status, TESSELLA_WARP_FAILED);
    EXPECT_EQ(printed, "");
    EXPECT_NE(std::string(TessellaWarpOptionsGetFailure(options.options)).find("cannot open"),
              std::string::npos);
}

}  // namespace
}  // namespace tessella::test
