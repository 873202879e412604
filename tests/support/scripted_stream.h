// Streams whose reads do what a test asks, for the readers of --qtables,
// --scans, --exif and --icc files: hand over some text, then fail every read
// with a chosen errno, or go on with filler far longer than any reader may
// take, counting what was taken.
#pragma once

#include <cstddef>
#include <string>

#include "support/temp_files.h"

struct ScriptedSource {
    std::string text;         // handed over first
    int error = 0;            // then every read fails with this errno; 0: none does
    char fill = 0;            // without an error: then this byte,
    size_t fill_count = 0;    // this many times, then the end of the stream
    // What the reader did:
    size_t served = 0;        // bytes handed over
    int failed_reads = 0;     // reads answered with the error
};

// A read-only stream over source, which must outlive it. The stream is
// unbuffered: each read reaches the source as the reader asked it, so served
// is exactly what the reader took.
FilePtr open_scripted(ScriptedSource& source);
