// Where the JPEG goes: standard output, or a named file that appears only
// whole and keeps what a shell redirection would keep.
//
// A regular file, existing or new, is written to a temporary beside it
// (".jfifenc.NAME.XXXXXX") and renamed over it once everything is written,
// flushed and closed; an existing file's permission bits, and its owner and
// group where the process may set them, pass to the new one. A symbolic
// link is followed to the file it names, which is replaced; the link stays.
// Anything else is written in place, never renamed over: a device, a FIFO,
// and a name that reaches an open descriptor (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N). A failure, an exit or a signal before the rename removes
// the temporary and leaves the file as it was.
#pragma once

#include <string>

#include "compressor/destination.h"

struct OutputFile {
    int descriptor = -1;
    std::string name;  // for messages: "standard output" or the path as given
    OutputSink sink{};
    bool to_standard_output = false;
    bool replaces_existing = false;  // a regular file was there: sync before the rename
    std::string final_path;          // what the temporary is renamed to
    std::string temporary_path;
    int cleanup_slot = -1;  // in the temporary-cleanup set, while the temporary exists
};

// Opens the destination before anything is read: path nullptr or "-" is
// standard output, which must have been open at start (standard_output_closed
// false) and must not be a terminal. Every failure is fatal.
void open_output(const char* path, bool standard_output_closed, OutputFile* output);

// Where open_output would write the JPEG for path, links followed as it
// follows them.
struct OutputTarget {
    // Written where the name leads, never renamed over: a device, a FIFO, a
    // directory (which fails), a descriptor's name.
    bool in_place = false;
    bool through_link = false;  // the name as given is a symbolic link
    std::string directory;      // unless in place: the directory, as a real path, that gets the file
    std::string name;           // and the file's name in it
};

// Fills target; false, with errno set, when path cannot be followed (open_output
// then fails, with the same reason).
bool find_output_target(const char* path, OutputTarget* target);

// What open_output refuses of standard output, checked on its own: closed
// when the process started, or a terminal. Fatal.
void refuse_unusable_standard_output(bool closed);

// Makes the written JPEG final (for a temporary: sync when it replaces a
// file, close, rename). Fatal, with the system's reason, when any step fails.
void commit_output(OutputFile* output);

// After a failure: closes a named output's descriptor and removes its
// temporary, if they are still there. Does nothing after commit_output.
void discard_output(OutputFile* output);
