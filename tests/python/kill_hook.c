/* Preloaded into a child process that saves, to kill it at a chosen instant
 * of the save whatever the machine's speed: once armed, every call that
 * changes the file system (a file opened for writing, a write, a sync, a
 * rename, a removal, a folder made) is a step, and the process is killed
 * with SIGKILL just before the step it was armed for. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* Stands in for the C library's file calls: each wrapper finds the real function through dlsym,
   reports a step if the call counts as a change, then passes the arguments on and returns the real
   result. The wrappers share these three variables, and until the hook is armed their calls go
   through uncounted. */
static int counting;
static long steps;
static long killAt;

/* Steps are counted from here on; the process dies before step `at` (never
 * when at is 0). */
void tessella_kill_hook_arm(long at) {
    /* Counting is switched on last, so no step is measured against an earlier target. Arming again
       restarts the count from zero. */
    steps = 0;
    killAt = at;
    counting = 1;
}

/* After arming with 0, a full run leaves its number of steps here, which bounds the values of `at`
   that can strike in an identical run. */
long tessella_kill_hook_steps(void) {
    return steps;
}

static void Step(void) {
    if (!counting) return;
    /* The count rises before the comparison, so the first step is 1 and a killAt of 0 never
       matches. Armed with 3, two calls reach the library and the third does not. SIGKILL cannot be
       caught, so no exit handler runs and no stdio buffer is flushed. */
    if (++steps == killAt) kill(getpid(), SIGKILL);
}

/* The C library's own function of that name, looked up once. */
#define REAL(name, type) \
    static type real_;   \
    if (!real_) real_ = (type)dlsym(RTLD_NEXT, name)

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);
typedef FILE* (*FopenFunction)(const char*, const char*);

static int Writes(int flags) {
    /* O_RDONLY is zero and has no bit to test, so the flags that write, create or truncate are
       looked for instead. O_RDONLY | O_DIRECTORY gives 0 and is no step. */
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

static mode_t ModeOf(int flags, va_list arguments) {
    /* The mode may be read only when the caller passed one. O_TMPFILE shares a bit with
       O_DIRECTORY, so the whole mask is compared; testing for any bit would read a missing
       argument when a folder is opened. */
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

/* `real_` is a static inside each generated function, so every wrapped name keeps its own pointer. */
#define OPEN(name)                                    \
    int name(const char* path, int flags, ...) {      \
        va_list arguments;                            \
        va_start(arguments, flags);                   \
        const mode_t mode = ModeOf(flags, arguments); \
        va_end(arguments);                            \
        REAL(#name, OpenFunction);                    \
        if (Writes(flags)) Step();                    \
        return real_(path, flags, mode);              \
    }
#define OPENAT(name)                                         \
    int name(int folder, const char* path, int flags, ...) { \
        va_list arguments;                                   \
        va_start(arguments, flags);                          \
        const mode_t mode = ModeOf(flags, arguments);        \
        va_end(arguments);                                   \
        REAL(#name, OpenAtFunction);                         \
        if (Writes(flags)) Step();                           \
        return real_(folder, path, flags, mode);             \
    }
OPEN(open)
OPEN(open64)
OPENAT(openat)
OPENAT(openat64)

#define FOPEN(name)                                    \
    FILE* name(const char* path, const char* mode) {   \
        REAL(#name, FopenFunction);                    \
        for (const char* c = mode; *c; ++c)            \
            if (*c == 'w' || *c == 'a' || *c == '+') { \
                Step();                                \
                break;                                 \
            }                                          \
        return real_(path, mode);                      \
    }
FOPEN(fopen)
FOPEN(fopen64)

#define STEP1(result, name, t1)         \
    result name(t1 a) {                 \
        typedef result (*Function)(t1); \
        REAL(#name, Function);          \
        Step();                         \
        return real_(a);                \
    }
#define STEP2(result, name, t1, t2)         \
    result name(t1 a, t2 b) {               \
        typedef result (*Function)(t1, t2); \
        REAL(#name, Function);              \
        Step();                             \
        return real_(a, b);                 \
    }
#define STEP3(result, name, t1, t2, t3)         \
    result name(t1 a, t2 b, t3 c) {             \
        typedef result (*Function)(t1, t2, t3); \
        REAL(#name, Function);                  \
        Step();                                 \
        return real_(a, b, c);                  \
    }
#define STEP4(result, name, t1, t2, t3, t4)         \
    result name(t1 a, t2 b, t3 c, t4 d) {           \
        typedef result (*Function)(t1, t2, t3, t4); \
        REAL(#name, Function);                      \
        Step();                                     \
        return real_(a, b, c, d);                   \
    }

STEP3(ssize_t, write, int, const void*, size_t)
STEP4(ssize_t, pwrite64, int, const void*, size_t, off_t)
STEP4(size_t, fwrite, const void*, size_t, size_t, FILE*)
STEP1(int, fsync, int)
STEP1(int, fdatasync, int)
STEP1(int, fflush, FILE*)
STEP2(int, rename, const char*, const char*)
STEP4(int, renameat, int, const char*, int, const char*)
int renameat2(int a, const char* b, int c, const char* d, unsigned int e) {
    /* Five arguments are more than the STEP macros take, so this wrapper is written out. */
    typedef int (*Function)(int, const char*, int, const char*, unsigned int);
    REAL("renameat2", Function);
    Step();
    return real_(a, b, c, d, e);
}
/* A call counts whether or not it then succeeds. Removing two files and their folder with unlink
   and rmdir makes three steps. */
STEP1(int, unlink, const char*)
STEP3(int, unlinkat, int, const char*, int)
STEP1(int, rmdir, const char*)
STEP2(int, mkdir, const char*, mode_t)
STEP3(int, mkdirat, int, const char*, mode_t)
STEP2(int, fchmod, int, mode_t)
