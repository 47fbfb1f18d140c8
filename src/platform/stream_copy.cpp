// Non-temporal copies: SSE2 streaming stores on x86-64, memcpy elsewhere.
#include "platform/stream_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessella {

// The two ranges must not overlap, as with memcpy.
void StreamCopy(void* destination, const void* source, std::size_t bytes) {
#if defined(__SSE2__)
    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);
    // Streaming stores need 16-byte aligned targets: the unaligned head goes
    // through memcpy.
    const std::size_t head =
        std::min<std::size_t>(bytes, (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16);
    // A target address that is 9 past a multiple of 16 gets a head of 7 bytes; an aligned one gets
    // none.
    std::memcpy(to, from, head);
    to += head;
    from += head;
    bytes -= head;
    // The source may have any alignment, hence the unaligned loads. With 100 bytes left, one pass
    // moves 64 and the memcpy below moves the other 36.
    for (; bytes >= 64; bytes -= 64, to += 64, from += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
    }
    std::memcpy(to, from, bytes);
    // Streaming stores are weakly ordered; without the fence another thread could see a later
    // "done" flag before the copied bytes.
    _mm_sfence();
#else
    std::memcpy(destination, source, bytes);
#endif
}

}  // namespace tessella
