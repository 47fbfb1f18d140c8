/* A host that loads the engine at run time, as an interpreter does (so the
 * engine's libraries keep their thread-local data in memory allocated at each
 * thread's first use), limits its own address space to what it maps after
 * loading plus a given number of KiB, and opens one raster.
 *
 *   limit_host LIBRARY RASTER KIB   exit 0: opened; 1: refused, the reason on
 *                                   stdout; 4: refused without a reason;
 *                                   3: the host could not be set up
 *   limit_host LIBRARY RASTER -1    no limit; prints the KiB the opening
 *                                   mapped at its peak beyond the start
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

typedef void* (*OpenLayer)(const char*);
typedef const char* (*LastFailure)(void);
typedef void (*Dispose)(void*);

static long StatusKib(const char* key) {
    char line[256];
    long kib = -1;
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    while (fgets(line, sizeof line, status))
        if (strncmp(line, key, strlen(key)) == 0) kib = atol(line + strlen(key));
    fclose(status);
    return kib;
}

int main(int argc, char** argv) {
    if (argc != 4) return 3;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return 3;
    OpenLayer open = (OpenLayer)dlsym(library, "OpenDataLayer");
    LastFailure failure = (LastFailure)dlsym(library, "GetLastFailure");
    Dispose dispose = (Dispose)dlsym(library, "LayerDispose");
    if (!open || !failure || !dispose) return 3;
    const long start = StatusKib("VmSize:");
    const long extra = atol(argv[3]);
    if (start < 0) return 3;
    if (extra >= 0) {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = (rlim_t)(start + extra) * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    }
    void* layer = open(argv[2]);
    if (extra < 0) printf("%ld\n", StatusKib("VmPeak:") - start);
    if (layer) {
        dispose(layer);
        return 0;
    }
    const char* reason = failure();
    if (!reason || !*reason) return 4;
    printf("%s\n", reason);
    return 1;
}
