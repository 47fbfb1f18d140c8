// Streaming copies give memcpy's bytes whatever the alignment and length.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/stream_copy.h"

namespace tessella {
namespace {

// Each case copies one run between two buffers and then checks the whole target, so a byte written
// before or after the run fails the test just as a wrong byte inside it does.
TEST(StreamCopy, SameBytesAsMemcpyForEveryAlignmentAndTail) {
    std::vector<uint8_t> source(1024 + 64);
    // The step 7 is odd, so values repeat only every 256 bytes and a copy shifted by a few bytes
    // shows.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 7 + 3);
    for (std::size_t targetOffset : {0, 1, 4, 15, 16, 17}) {
        for (std::size_t sourceOffset : {0, 3, 8}) {
            for (std::size_t bytes : {0, 1, 15, 16, 63, 64, 65, 200, 1024}) {
                std::vector<uint8_t> target(1024 + 64, 0xEE);
                StreamCopy(target.data() + targetOffset, source.data() + sourceOffset, bytes);
                for (std::size_t i = 0; i < target.size(); ++i) {
                    // With target +15, source +3 and 16 bytes, target[15] must equal source[3],
                    // which is 24, while target[14] and target[31] keep 0xEE.
                    const bool inside = i >= targetOffset && i < targetOffset + bytes;
                    const uint8_t expected =
                        inside ? source[i - targetOffset + sourceOffset] : uint8_t{0xEE};
                    ASSERT_EQ(target[i], expected)
                        << "target +" << targetOffset << ", source +" << sourceOffset << ", "
                        << bytes << " bytes, byte " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tessella
