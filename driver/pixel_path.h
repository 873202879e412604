// Bringing every input sample to 8 bits and feeding the compressor row by row.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "toolkit/pnm.h"
#include "toolkit/pnm_reader.h"

// maxval + 1 entries mapping each input sample to 0..255, rounded to nearest.
// Allocated from the compressor's image pool.
JSAMPLE* build_rescale_table(unsigned maxval, j_compress_ptr compressor);

// Maps width pixels through table into one JPEG sample row of width x
// components samples. components is 1 (the third sample) or 3. For callers
// holding toolkit rows; the converter's own rows come from the reader already
// translated.
void translate_row(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components,
                   const JSAMPLE* table);

// True when table, built for maxval, maps every sample to itself (maxval 255).
bool rescale_table_is_identity(const JSAMPLE* table, unsigned maxval);

// translate_row through an identity table, without the lookups.
void narrow_row(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components);

// translate_row through a table of two entries (maxval 1), choosing between them.
void translate_two_entry_row(const ToolkitPixel* row, JSAMPLE* out, JDIMENSION width, int components,
                             const JSAMPLE* table);

// Reads, translates and compresses every row of the image, the reading on a
// second thread when read_ahead is set. Output, messages and their order are
// the same either way.
void write_image_rows(j_compress_ptr compressor, PnmReader& reader, const JSAMPLE* table, bool read_ahead);
