/* Preloaded into the program by a test: each temporary output file is
   created, then the call waits a third of a second before returning, which
   holds a thread between creating its temporary and registering it long
   enough for a signal to land on another thread. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <time.h>

static int open_slowly(const char* name, const char* path, int flags, va_list args)
{
    int (*real_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, name);
    const mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(args, int) : 0;
    const int descriptor = real_open(path, flags, mode);
    if (descriptor >= 0 && (flags & O_CREAT) && strstr(path, "/.jfifenc.")) {
        const struct timespec pause = {0, 300 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    return descriptor;
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int descriptor = open_slowly("open", path, flags, args);
    va_end(args);
    return descriptor;
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int descriptor = open_slowly("open64", path, flags, args);
    va_end(args);
    return descriptor;
}
