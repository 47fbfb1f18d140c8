// How many threads an opening may decode on: the host's GDAL_NUM_THREADS
// when it set one, else one per core, never fewer than one.
#include "io/parallel_read.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_multiproc.h>

namespace tessella {
namespace {

TEST(DecodingThreads, FollowTheHostsSetting) {
    const int cores = CPLGetNumCPUs() > 0 ? CPLGetNumCPUs() : 1;
    struct Case {
        const char* setting;  // null: not set
        int32_t threads;
    } cases[] = {{nullptr, cores}, {"ALL_CPUS", cores}, {"all_cpus", cores}, {"3", 3}, {"1", 1},
                 {"0", 1},         {"-4", 1},           {"many", 1}};
    for (const Case& c : cases) {
        CPLSetConfigOption("GDAL_NUM_THREADS", c.setting);
        EXPECT_EQ(DecodingThreads(), c.threads) << (c.setting ? c.setting : "not set");
    }
    CPLSetConfigOption("GDAL_NUM_THREADS", nullptr);
}

}  // namespace
}  // namespace tessella
