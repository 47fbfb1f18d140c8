// Every engine-wide state starts zero or absent when the library is loaded.
#include "engine/engine_state.h"

namespace tessella {

namespace {
EngineState gEngine;
}

EngineState& Engine() {
    return gEngine;
}

}  // namespace tessella
