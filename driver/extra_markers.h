// The optional COM and APP1 (Exif) segments.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "driver/options.h"

// Writes the comment, then the Exif block, as the options ask. Runs after
// compression has started and before the first row. Every failure is fatal.
void insert_extra_markers(j_compress_ptr compressor, const ConversionOptions& options);
