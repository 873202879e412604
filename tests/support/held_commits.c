/* Preloaded into the program by a test: before a temporary output file
   (".jfifenc.") is renamed into place, the file JFIFENC_HOLD names is
   created and the rename waits until the test removes it (20 s at most).
   The test thus acts at a known point of a conversion: the image read, its
   JPEG not yet in place. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void hold(const char* old_path)
{
    const char* flag = getenv("JFIFENC_HOLD");
    if (!flag || !strstr(old_path, "/.jfifenc."))
        return;
    const int made = open(flag, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (made < 0)
        return;
    close(made);
    const struct timespec pause = {0, 5 * 1000 * 1000};
    struct stat status;
    for (int waited = 0; waited < 4000 && stat(flag, &status) == 0; ++waited)
        nanosleep(&pause, NULL);
}

int rename(const char* old_path, const char* new_path)
{
    int (*real_rename)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    hold(old_path);
    return real_rename(old_path, new_path);
}
