// Float grid reader. Not built yet: every float grid is refused cleanly.
#include "io/float_grid.h"

namespace tessella {

ReadStatus ReadFloatGrid(DiskLayer&, const char*, int32_t&, int32_t&) {
    return ReadStatus::kUnsupported;
}

}  // namespace tessella
