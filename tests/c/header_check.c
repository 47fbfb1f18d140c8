/* Compiled as C: the public header must stay valid C99. */
#include "tessella.h"

int tessella_header_check(void) {
    LayerHandle handle;
    handle.layer = 0;
    LayerHandle* (*open)(const char*) = OpenDataLayer;
    return (int)sizeof handle + (open == OpenClassifiedLayer);
}
