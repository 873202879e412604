// Bringing every input sample to 8 bits and feeding the compressor row by row.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "toolkit/pnm_reader.h"

// Reads, translates and compresses every row of the image, the reading on a
// second thread when read_ahead is set. Output, messages and their order are
// the same either way.
void write_image_rows(j_compress_ptr compressor, PnmReader& reader, bool read_ahead);
