// What of a JPEG is not entropy-coded data: the marker segments, restart
// markers and the end of image, which --size's check for dips counts apart
// from the coded bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct HeaderBytes {
    uint64_t all = 0;          // every byte outside the entropy-coded data
    uint64_t wide_tables = 0;  // those that 16-bit quantization tables add over 8-bit ones
};

// Walks a stream that starts with SOI. Entropy-coded data run from each
// scan header to the next marker that is neither a stuffed zero nor a
// restart marker. A stream cut short counts what was walked.
HeaderBytes header_bytes(const unsigned char* bytes, size_t size);
