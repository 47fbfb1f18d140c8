// Work over a run of rows split into bands that run on a few threads at
// once, for copies too large for one core's share of the memory bandwidth.
// The calling thread takes a band itself and every band is finished before
// the call returns, so callers see a plain function call.
#pragma once

#include <cstdint>
#include <functional>

namespace tessella {

// Calls band(first, end) over [0, rows) in at most maxBands parts (fewer
// when the machine has fewer cores). When no thread can be started, the
// calling thread does the remaining bands itself.
void ForEachRowBand(int32_t rows, int32_t maxBands,
                    const std::function<void(int32_t first, int32_t end)>& band);

}  // namespace tessella
