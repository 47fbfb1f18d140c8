// The engine's own layer format: byte layout, round trips, refusals, and
// saves that never destroy the previous file.
#include "io/layer_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/private_heap.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella {
namespace {

using test::ByteWriter;
using test::Handle;
using test::TempDir;

// Layer files are put together byte by byte, opened through the public functions, saved again with
// LayerSaveFast and compared with the original bytes. LayerBytes builds both valid and damaged
// files, so the tests do not depend on the engine's own writer. Refused files are checked twice,
// through OpenDataLayer for a null result without a leftover heap and through ReadLayerFile for
// the exact status. No test uses a result from LayerSaveFast, so the outcome of a save is read
// from the folder.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kTransform[6] = {100.5, 2, 0, 300.25, 0, -2};

// A well-formed file with the given header fields and cells.
ByteWriter LayerBytes(int32_t version, const std::string& wkt, int32_t storedLength, int32_t width,
                      int32_t height, float noData, const std::vector<float>& cells) {
    // Fields follow in file order without padding: version, six doubles, projection length,
    // projection text, width, height, no-data, cells. That is 68 bytes plus the text plus 4 per
    // cell. storedLength is separate from wkt so that a test can declare a length that the text
    // does not have.
    ByteWriter bytes;
    bytes.Put(version);
    for (double term : kTransform)
        bytes.Put(term);
    bytes.Put(storedLength).PutText(wkt).Put(width).Put(height).Put(noData);
    for (float cell : cells)
        bytes.Put(cell);
    return bytes;
}

// Comparing bit patterns lets a NaN equal itself and tells -0.0 from 0.0, neither of which ==
// does.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

TEST(LayerFile, RoundTripIsBitForBit) {
    TempDir dir;
    const std::string wkt = test::UtmWkt(32);
    // The cells cover what a conversion could lose: NaN, a negative zero, a value near the float
    // maximum, and 7, which is the declared no-data value and must still be stored unchanged.
    const std::vector<float> cells = {1.5f, kNaN, -9999.0f, 7.0f, -0.0f, 3e38f};
    const auto source = LayerBytes(1, wkt, static_cast<int32_t>(wkt.size()), 3, 2, 7.0f, cells);
    test::WriteFile(dir.File("in.rlg"), source.bytes);
    Handle handle(OpenDataLayer(dir.File("in.rlg").c_str()));
    ASSERT_TRUE(handle);

    LayerSaveFast(handle.get(), dir.File("out.rlg").c_str());
    EXPECT_EQ(test::ReadFile(dir.File("out.rlg")), source.bytes);
    EXPECT_EQ(std::filesystem::file_size(dir.File("out.rlg")), 68 + wkt.size() + 4 * 6);

    Handle again(OpenDataLayer(dir.File("out.rlg").c_str()));
    ASSERT_TRUE(again);
    const auto values = test::ReadAllValues(again.get());
    ASSERT_EQ(values.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(Bits(values[i]), Bits(cells[i])) << "cell " << i;
    double t[6];
    GetLayerAffineTransform(again.get(), t);
    EXPECT_EQ(std::vector<double>(t, t + 6), std::vector<double>(kTransform, kTransform + 6));
    // The length has to include the terminating zero, because the buffer is read below as a C
    // string.
    std::vector<char> text(GetLayerProjectionLength(again.get()));
    GetLayerProjection(again.get(), text.data());
    EXPECT_EQ(std::string(text.data()), wkt);
    EXPECT_EQ(LayerGetNoData(again.get()), 7.0f);
    float lo, hi;
    GetLayerValueRange(again.get(), &lo, &hi);
    // The lowest value is zero although one cell holds -9999: the range leaves that cell out even
    // though the declared no-data value is 7. This comparison does not tell -0.0 from 0.0.
    EXPECT_EQ(lo, -0.0f);
    EXPECT_EQ(hi, 3e38f);
}

TEST(LayerFile, ProjectionLengthsAtOrBelowZeroMeanNoProjection) {
    TempDir dir;
    // A negative length must not be used as a size or an offset; the width is expected right after
    // the length field, just as for 0.
    for (int32_t stored : {0, -5}) {
        const auto bytes = LayerBytes(1, "", stored, 2, 1, 0.0f, {4, 5});
        test::WriteFile(dir.File("p.rlg"), bytes.bytes);
        Handle handle(OpenDataLayer(dir.File("p.rlg").c_str()));
        ASSERT_TRUE(handle) << stored;
        EXPECT_EQ(handle->layer->projectionWkt, nullptr) << stored;
        EXPECT_EQ(test::ReadAllValues(handle.get()), (std::vector<float>{4, 5})) << stored;
        // Written back, the layer has L = 0 and no projection bytes.
        LayerSaveFast(handle.get(), dir.File("q.rlg").c_str());
        EXPECT_EQ(test::ReadFile(dir.File("q.rlg")),
                  LayerBytes(1, "", 0, 2, 1, 0.0f, {4, 5}).bytes);
    }
}

TEST(LayerFile, EmptyRowsAndTrailingBytes) {
    TempDir dir;
    test::WriteFile(dir.File("empty.rlg"), LayerBytes(1, "", 0, 0, 3, 0.0f, {}).bytes);
    Handle empty(OpenDataLayer(dir.File("empty.rlg").c_str()));
    ASSERT_TRUE(empty);
    int32_t width = -1, height = -1;
    GetLayerSize(empty.get(), &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 3);

    // The header asks for one cell but three follow. The 8 extra bytes are ignored and do not make
    // the file corrupt.
    test::WriteFile(dir.File("extra.rlg"), LayerBytes(1, "", 0, 1, 1, 0.0f, {2, 99, 99}).bytes);
    Handle extra(OpenDataLayer(dir.File("extra.rlg").c_str()));
    ASSERT_TRUE(extra);
    EXPECT_EQ(test::ReadAllValues(extra.get()), (std::vector<float>{2}));
}

TEST(LayerFile, RefusesBadFilesWithoutLeavingAHeap) {
    TempDir dir;
    const std::string wkt = "LOCAL_CS[\"x\"]";
    // This file is 97 bytes long: 68 of fixed header, 13 of projection and 16 of cells. Cutting it
    // at lengths 0 to 96 ends it inside each field in turn.
    const auto good =
        LayerBytes(1, wkt, static_cast<int32_t>(wkt.size()), 2, 2, 0.0f, {1, 2, 3, 4});
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        ReadStatus status;
    };
    // Each named case spoils one header field of a small file. A grid of 100000 by 100000 has
    // 10,000,000,000 cells, more than 32 bits can count, so the size check must not wrap around
    // and let it pass.
    std::vector<Case> cases = {
        {"version 0", LayerBytes(0, "", 0, 1, 1, 0, {1}).bytes, ReadStatus::kCorrupt},
        {"version 2", LayerBytes(2, "", 0, 1, 1, 0, {1}).bytes, ReadStatus::kCorrupt},
        {"negative width", LayerBytes(1, "", 0, -1, 1, 0, {1}).bytes, ReadStatus::kCorrupt},
        {"negative height", LayerBytes(1, "", 0, 1, -2, 0, {1}).bytes, ReadStatus::kCorrupt},
        {"sizes beyond the file", LayerBytes(1, "", 0, 100000, 100000, 0, {1}).bytes,
         ReadStatus::kCorrupt},
        {"projection beyond the file", LayerBytes(1, "", 2000000000, 1, 1, 0, {1}).bytes,
         ReadStatus::kCorrupt},
    };
    // Cut anywhere before the end of the last row.
    for (std::size_t length = 0; length < good.bytes.size(); ++length)
        cases.push_back({"cut at " + std::to_string(length),
                         std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + length),
                         ReadStatus::kCorrupt});

    const int64_t heaps = LiveHeapCount();
    for (const Case& c : cases) {
        const std::string path = dir.File("bad.rlg");
        test::WriteFile(path, c.bytes);
        EXPECT_EQ(OpenDataLayer(path.c_str()), nullptr) << c.name;
        // Checked before CreateDiskLayer below, so that only the failed open can have changed the
        // count.
        EXPECT_EQ(LiveHeapCount(), heaps) << c.name;
        DiskLayer* layer = CreateDiskLayer();
        int32_t width = 0, height = 0;
        EXPECT_EQ(ReadLayerFile(*layer, path.c_str(), width, height), c.status) << c.name;
        // A failed read leaves the layer with the caller, who still has to discard it.
        DiscardLayer(layer);
    }
    // A file that is not there gets a status different from that of a damaged one.
    DiskLayer* layer = CreateDiskLayer();
    int32_t width = 0, height = 0;
    EXPECT_EQ(ReadLayerFile(*layer, dir.File("absent.rlg").c_str(), width, height),
              ReadStatus::kCannotOpen);
    DiscardLayer(layer);
}

TEST(LayerSaveFast, WritesNothingWithoutAValueGrid) {
    TempDir dir;
    test::RasterFixture fixture;
    fixture.width = 2;
    fixture.height = 2;
    fixture.type = GDT_Byte;
    Handle classified(OpenClassifiedLayer(test::WriteRaster(dir.File("c.tif"), fixture).c_str()));
    ASSERT_TRUE(classified);
    LayerSaveFast(classified.get(), dir.File("c.rlg").c_str());
    EXPECT_FALSE(std::filesystem::exists(dir.File("c.rlg")));
}

// Everything in the folder apart from the listed names.
std::vector<std::string> Leftovers(const TempDir& dir, std::initializer_list<std::string> known) {
    // Listing whatever is not expected finds a stray temporary file without knowing how the engine
    // names it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
    }
    return names;
}

TEST(LayerSaveFast, FailedSaveKeepsThePreviousFile) {
    TempDir dir;
    // 4096 cells make a file of 16452 bytes, well over the 1000-byte limit set below, so the save
    // cannot complete.
    std::vector<float> cells(64 * 64, 1.0f);
    test::WriteFile(dir.File("in.rlg"), LayerBytes(1, "", 0, 64, 64, 0.0f, cells).bytes);
    Handle handle(OpenDataLayer(dir.File("in.rlg").c_str()));
    ASSERT_TRUE(handle);
    const std::vector<uint8_t> previous = {'o', 'l', 'd'};
    test::WriteFile(dir.File("out.rlg"), previous);

    // The disk fills up part way: the file size limit makes writes fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit saved = limit;
    // Only the soft limit is lowered, so it can be raised again without privileges. With SIGXFSZ
    // ignored, a write past the limit returns an error instead of ending the process.
    limit.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    LayerSaveFast(handle.get(), dir.File("out.rlg").c_str());
    // The limit applies to the whole process, so it is lifted before the test writes anything
    // else.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(test::ReadFile(dir.File("out.rlg")), previous);
    EXPECT_EQ(Leftovers(dir, {"in.rlg", "out.rlg"}), std::vector<std::string>{});

    // A folder that does not exist, and a target that is a folder.
    LayerSaveFast(handle.get(), dir.File("missing/out.rlg").c_str());
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    // A file cannot be renamed over a directory, so this save fails at its target and must clean
    // up after itself.
    std::filesystem::create_directory(dir.File("folder.rlg"));
    LayerSaveFast(handle.get(), dir.File("folder.rlg").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.rlg")));
    EXPECT_EQ(Leftovers(dir, {"in.rlg", "out.rlg", "folder.rlg"}), std::vector<std::string>{});

    // And a save that succeeds replaces the file.
    LayerSaveFast(handle.get(), dir.File("out.rlg").c_str());
    // The same handle is used again, so the failed saves must have left the layer itself usable.
    EXPECT_EQ(test::ReadFile(dir.File("out.rlg")), test::ReadFile(dir.File("in.rlg")));
}

}  // namespace
}  // namespace tessella
