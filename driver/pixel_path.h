// Bringing every input sample to 8 bits and feeding the compressor row by row.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "toolkit/pnm.h"

// maxval + 1 entries mapping each input sample to 0..255, rounded to nearest.
// Allocated from the compressor's image pool.
JSAMPLE* build_rescale_table(unsigned maxval, j_compress_ptr compressor);

// Maps width pixels through table into one JPEG sample row of width x
// components samples. components is 1 (the third sample) or 3.
void translate_row(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components,
                   const JSAMPLE* table);

// True when table, built for maxval, maps every sample to itself (maxval 255).
bool rescale_table_is_identity(const JSAMPLE* table, unsigned maxval);

// translate_row through an identity table: every sample, at most 255, is taken
// as it is, without a lookup. The same result, faster.
void narrow_row(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components);

// translate_row through a table of two entries (maxval 1): every sample, 0 or
// 1, chooses one, without a lookup. The same result, faster.
void translate_two_entry_row(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components,
                             const JSAMPLE* table);

// Reads, translates and compresses every row of the image.
void write_image_rows(j_compress_ptr compressor, FILE* input, unsigned maxval, int format_code,
                      const JSAMPLE* table);
