// The buffer in which libjpeg keeps every coefficient of the image, which a
// progressive or multi-scan JPEG, or optimized Huffman tables, need: libjpeg
// codes such a file only once the whole image is in, where a single
// sequential scan takes a few rows at a time. A large image then needs far
// more memory than its rows, and the messages say how much and what for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>


struct WholeImageBuffer {
    uint64_t bytes = 0;    // 0: the compression needs none
    std::string asked_by;  // the options that ask for it: "--progressive", "--scans", "--optimize"
};

// From the compressor once every parameter is set, before
// jpeg_start_compress allocates the buffer: every component's blocks, its
// width and height in blocks rounded up to its sampling factors as libjpeg
// rounds them, 64 coefficients of 2 bytes per block. script_installed: a
// --scans file gave the scans; optimized_by: the option that asked for
// optimized Huffman tables, when the compressor has them.
WholeImageBuffer whole_image_buffer(j_compress_ptr compressor, bool script_installed,
                                    const char* optimized_by = "--optimize");

// The reasons a conversion ends for the buffer, without the input's name:
// above the --maxmemory limit (also when libjpeg's other memory leaves too
// little for it), or not allocated.
std::string whole_image_buffer_above_limit(const WholeImageBuffer& buffer, long max_memory_bytes);
std::string whole_image_buffer_not_allocated(const WholeImageBuffer& buffer);
