// Row bands: every row is handed out exactly once, however rows and bands
// compare, and all of it is done when the call returns.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/row_bands.h"

namespace tessella {
namespace {

TEST(RowBands, EveryRowOnceAndDoneOnReturn) {
    struct Case {
        int32_t rows, bands;
    };
    for (const Case& c : {Case{1, 4}, Case{3, 4}, Case{4, 4}, Case{1001, 4}, Case{10, 1},
                          Case{10, 0}, Case{7, 64}}) {
        std::vector<std::atomic<int>> seen(c.rows);
        ForEachRowBand(c.rows, c.bands, [&](int32_t first, int32_t end) {
            for (int32_t row = first; row < end; ++row)
                seen[row].fetch_add(1);
        });
        for (int32_t row = 0; row < c.rows; ++row)
            ASSERT_EQ(seen[row].load(), 1)
                << c.rows << " rows in " << c.bands << " bands, row " << row;
    }
    int calls = 0;
    ForEachRowBand(0, 4, [&](int32_t, int32_t) { ++calls; });
    ForEachRowBand(-3, 4, [&](int32_t, int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tessella
