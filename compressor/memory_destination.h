// The compressor's bytes kept in memory, in a buffer that grows as libjpeg
// fills it: one band of an image compressed on its own thread.
#pragma once

#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

// Owns its buffer (malloc'd, so that libjpeg's callbacks can grow it
// without anything to throw); kept from one compression to the next.
struct MemoryOutput {
    unsigned char* bytes = nullptr;
    size_t capacity = 0;
    MemoryOutput() = default;
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;
    ~MemoryOutput();
};

// Binds output as the compressor's destination for its next compression;
// the bytes written start again at the beginning of the buffer. A buffer
// that cannot grow is libjpeg's out-of-memory error.
void use_memory_destination(j_compress_ptr compressor, MemoryOutput* output);

// The bytes the compressor has written into the buffer so far, at any point
// of a compression and after it.
size_t memory_destination_size(j_compress_ptr compressor);
