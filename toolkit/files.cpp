/*
 * Opens input streams and splits paths at the last slash. The fatal open is a thin layer over the
 * one that reports errno through a pointer, so both refuse the same paths, directories included.
 */
#include "toolkit/files.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

FILE* pm_try_openr(const char* path, int* error)
{
    if (std::strcmp(path, "-") == 0)
        return stdin;
    FILE* stream = std::fopen(path, "rb");
    if (!stream) {
        *error = errno;
        return nullptr;
    }
    // fopen accepts a directory on some systems, and the reads would fail later
    // with a less helpful message.
    struct stat status;
    // Asking the open descriptor, not the path, examines the very file that was opened; if fstat
    // itself fails, the stream is kept.
    if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(stream);
        *error = EISDIR;
        return nullptr;
    }
    return stream;
}

void pm_cannot_open(const char* path, int error)
{
    pm_error("cannot open '%s': %s", pm_shown_name(path).c_str(), std::strerror(error));
}

FILE* pm_openr(const char* path)
{
    if (path == nullptr)
        pm_error("pm_openr: no file name");
    int error = 0;
    FILE* stream = pm_try_openr(path, &error);
    if (!stream)
        pm_cannot_open(path, error);
    return stream;
}

void pm_close(FILE* stream)
{
    if (stream)
        std::fclose(stream);
}

std::string pm_directory_of(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    // For "/a.jpg" the slash is at 0 and is kept, giving "/"; "dir/a.jpg" gives "dir".
    return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

std::string_view pm_base_of(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
