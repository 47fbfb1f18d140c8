// The engine's own format: a grid without columns may have a few rows, but
// a handful of bytes cannot claim a row table of gigabytes.
#include <gtest/gtest.h>

#include "io/layer_file.h"
#include "platform/private_heap.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// Layer files of the engine's own format are built in memory as a bare header without cells, then
// opened with sizes that the file length alone cannot disprove. With zero columns or zero rows no
// cell bytes are due, so such sizes need limits of their own. Refusals must also give back every
// private heap.
std::vector<uint8_t> EmptyRowsFile(int32_t height, int32_t width = 0) {
    ByteWriter file;
    file.bytes.reserve(68);
    const double transform[6] = {0, 1, 0, 0, 0, 1};
    file.Put<int32_t>(1).Put(transform);
    file.Put<int32_t>(0).Put<int32_t>(width).Put<int32_t>(height).Put(-9999.0f);
    return file.bytes;
}

TEST(LayerFileLimits, FewRowsWithoutColumnsOpen) {
    TempDir dir;
    WriteFile(dir.File("empty.rlg"), EmptyRowsFile(3));
    Handle handle(OpenDataLayer(dir.File("empty.rlg").c_str()));
    ASSERT_TRUE(handle);
    int32_t width = -1, height = -1;
    GetLayerSize(handle.get(), &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 3);
}

TEST(LayerFileLimits, HugeRowCountWithoutColumnsIsRefused) {
    TempDir dir;
    for (int32_t height : {(1 << 20) + 1, INT32_MAX}) {
        WriteFile(dir.File("huge.rlg"), EmptyRowsFile(height));
        // ReadLayerFile is called directly for its status, since OpenDataLayer shows a refusal
        // only as null.
        DiskLayer* layer = CreateDiskLayer();
        int32_t width = 0, rows = 0;
        EXPECT_EQ(ReadLayerFile(*layer, dir.File("huge.rlg").c_str(), width, rows),
                  ReadStatus::kTooLarge)
            << height << " rows";
        DiscardLayer(layer);
        // Counted after DiscardLayer, so the layer made above does not distort the comparison.
        const int64_t heaps = LiveHeapCount();
        EXPECT_EQ(OpenDataLayer(dir.File("huge.rlg").c_str()), nullptr);
        EXPECT_EQ(LiveHeapCount(), heaps);
    }
}

TEST(LayerFileLimits, WidthWhoseBinStrideCannotBeHeldIsRefused) {
    TempDir dir;
    // Padding 2147483645 to a multiple of 4 already gives 2147483648, one more than int32_t can
    // hold.
    for (int32_t width : {INT32_MAX, INT32_MAX - 2}) {
        WriteFile(dir.File("wide.rlg"), EmptyRowsFile(0, width));
        const int64_t heaps = LiveHeapCount();
        EXPECT_EQ(OpenDataLayer(dir.File("wide.rlg").c_str()), nullptr) << width << " columns";
        EXPECT_EQ(LiveHeapCount(), heaps);
    }
}

}  // namespace
}  // namespace tessella::test
