/* A host of the picture library's C face alone, as the Python binding uses
 * it: paints one request given option by option.
 *
 *   paint_host NAME=VALUE...   exit: TessellaMapPaint's status (the failure
 *                              on stdout); 3: an option was refused
 */
#include <stdio.h>
#include <string.h>

#include "tessella_maps.h"

int main(int argc, char** argv) {
    TessellaMap* map = TessellaMapCreate();
    if (!map) return 3;
    for (int i = 1; i < argc; ++i) {
        char name[64];
        const char* equals = strchr(argv[i], '=');
        const size_t length = equals ? (size_t)(equals - argv[i]) : 0;
        if (!equals || length >= sizeof name) return 3;
        memcpy(name, argv[i], length);
        name[length] = '\0';
        if (!TessellaMapSetOption(map, name, equals + 1)) {
            printf("%s\n", TessellaMapGetFailure(map));
            return 3;
        }
    }
    const int32_t status = TessellaMapPaint(map);
    if (status != 0) printf("%s\n", TessellaMapGetFailure(map));
    TessellaMapDispose(map);
    return status;
}
