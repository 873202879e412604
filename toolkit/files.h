// Opening input files.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <sys/stat.h>

// Opens path for reading bytes; "-" is the process's standard input stream
// itself. Fatal, naming the file and the system's reason, when it cannot be
// opened (or is a directory).
FILE* pm_openr(const char* path);

// The same without ending anything: nullptr, with *error set to the system's
// reason, when path cannot be opened (or is a directory).
FILE* pm_try_openr(const char* path, int* error);

// Ends the run (or the conversion) as pm_openr does when path cannot be
// opened: "cannot open 'PATH': REASON".
[[noreturn]] void pm_cannot_open(const char* path, int error);

// Closes a stream from pm_openr, standard input included.
void pm_close(FILE* stream);

// The directory a path names a file in ("." for a bare name, "/" at the
// root), and the file's name in it.
std::string pm_directory_of(std::string_view path);
std::string_view pm_base_of(std::string_view path);

// Whether two stat results are of one file: the same device and inode.
inline bool pm_same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
