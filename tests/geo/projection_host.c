/* A host that loads the engine at run time, as an interpreter does, and uses
 * PROJ beside it as Python's pyproj does (it names PROJ's data folder on
 * PROJ's default context), converts one position in the system a WKT text
 * names, and ends by returning from main, so that every destructor runs at
 * exit in the order such a host gets.
 *
 *   projection_host LIBRARY WKT PROJ_DATA   exit 0: converted and ended
 *                                           cleanly; 2: no conversion;
 *                                           3: not set up
 */
#include <dlfcn.h>
#include <stdint.h>

typedef void (*Establish)(const char*);
typedef int32_t (*Convert)(double*, double*);
typedef int (*SetSearchPaths)(void*, int, const char* const*);

int main(int argc, char** argv) {
    if (argc != 4) return 3;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return 3;
    Establish establish = (Establish)dlsym(library, "EstablishTransformProjection");
    Convert convert = (Convert)dlsym(library, "TransformCoords");
    /* Found among the engine's own dependencies. */
    SetSearchPaths setSearchPaths = (SetSearchPaths)dlsym(library, "proj_context_set_search_paths");
    if (!establish || !convert || !setSearchPaths) return 3;
    const char* const paths[] = {argv[3]};
    setSearchPaths(0, 1, paths);
    establish(argv[2]);
    double x = 12.5, y = 41.9;
    return convert(&x, &y) ? 0 : 2;
}
