// Exports: the library's version and the reason of the last failure.
#include "engine/engine_state.h"
#include "tessella.h"

#define TESSELLA_TEXT(x) #x
#define TESSELLA_VERSION_TEXT(major, minor, patch) \
    TESSELLA_TEXT(major) "." TESSELLA_TEXT(minor) "." TESSELLA_TEXT(patch)

using namespace tessella;

extern "C" {

TESSELLA_API const char* GetTessellaVersion(void) {
    return TESSELLA_VERSION_TEXT(TESSELLA_VERSION_MAJOR, TESSELLA_VERSION_MINOR,
                                 TESSELLA_VERSION_PATCH);
}

TESSELLA_API const char* GetLastFailure(void) {
    return Engine().failure.Text();
}

}  // extern "C"
