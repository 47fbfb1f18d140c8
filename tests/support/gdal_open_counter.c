/* Preloaded into a program to count the datasets it asks GDAL to open: every
 * GDALOpen, GDALOpenShared and GDALOpenEx made from outside GDAL's own
 * library is appended as a line "function<TAB>flags<TAB>path" to the file
 * that TESSELLA_GDAL_OPEN_LOG names. GDAL's own openings (overviews, side
 * files, a VRT's sources) are left out: they are GDAL's business, not the
 * caller's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void* (*OpenExFunction)(const char*, unsigned int, const char* const*,
                                const char* const*, const char* const*);
typedef void* (*OpenFunction)(const char*, int);

static int CalledFromGdal(void* caller) {
    Dl_info info;
    if (!dladdr(caller, &info) || !info.dli_fname) return 0;
    const char* name = strrchr(info.dli_fname, '/');
    name = name ? name + 1 : info.dli_fname;
    return strncmp(name, "libgdal.so", 10) == 0;
}

static void Note(const char* function, unsigned int flags, const char* path, void* caller) {
    const char* log = getenv("TESSELLA_GDAL_OPEN_LOG");
    if (!log || !*log || CalledFromGdal(caller)) return;
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    dprintf(fd, "%s\t%u\t%s\n", function, flags, path ? path : "");
    close(fd);
}

void* GDALOpenEx(const char* path, unsigned int flags, const char* const* drivers,
                 const char* const* options, const char* const* siblings) {
    static OpenExFunction next;
    if (!next) next = (OpenExFunction)dlsym(RTLD_NEXT, "GDALOpenEx");
    Note("GDALOpenEx", flags, path, __builtin_return_address(0));
    return next ? next(path, flags, drivers, options, siblings) : NULL;
}

void* GDALOpen(const char* path, int access) {
    static OpenFunction next;
    if (!next) next = (OpenFunction)dlsym(RTLD_NEXT, "GDALOpen");
    Note("GDALOpen", (unsigned int)access, path, __builtin_return_address(0));
    return next ? next(path, access) : NULL;
}

void* GDALOpenShared(const char* path, int access) {
    static OpenFunction next;
    if (!next) next = (OpenFunction)dlsym(RTLD_NEXT, "GDALOpenShared");
    Note("GDALOpenShared", (unsigned int)access, path, __builtin_return_address(0));
    return next ? next(path, access) : NULL;
}
