// Bringing every input sample to 8 bits and feeding the compressor row by row.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "toolkit/pnm_reader.h"

// maxval + 1 entries mapping each input sample to 0..255, rounded to nearest.
// Allocated from the compressor's image pool.
JSAMPLE* build_rescale_table(unsigned maxval, j_compress_ptr compressor);

// Reads, translates and compresses every row of the image, the reading on a
// second thread when read_ahead is set. Output, messages and their order are
// the same either way.
void write_image_rows(j_compress_ptr compressor, PnmReader& reader, const JSAMPLE* table, bool read_ahead);
