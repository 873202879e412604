// Where the JPEG goes: standard output, or a named file that appears only
// whole. A named file is written to a temporary beside it and renamed over it
// once everything is flushed, synced and closed; any failure, exit or
// SIGINT/SIGTERM/SIGHUP before that removes the temporary and leaves the file
// as it was.
#pragma once

#include <string>

#include "compressor/destination.h"

struct OutputFile {
    int descriptor = -1;
    std::string name;          // for messages: "standard output" or the path as given
    OutputSink sink{};         // writes to descriptor, named name
    bool via_temporary = false;
};

// Opens the destination before anything is read: path nullptr or "-" is
// standard output, which must be open and must not be a terminal. A path that
// exists and is not a regular file (a device, a FIFO) is written directly, as
// a shell redirection would. Every failure is fatal.
void open_output(const char* path, OutputFile* output);

// Makes the written JPEG final (for a named file: fsync, close, rename).
// Fatal, with the system's reason, when any step fails.
void commit_output(OutputFile* output);
