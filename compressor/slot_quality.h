// --quality given as a list: a quality per quantization slot.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "compressor/conversion_options.h"

// The quality slot k is scaled by: its own number from a --quality list, the
// one number otherwise, -1 when --quality was not given.
int quality_of_slot(const ConversionOptions& options, int slot);

// After jpeg_set_quality: for a --quality list, slots 0 and 1 get libjpeg's
// standard luminance and chrominance tables again, each scaled by its own
// slot's quality instead of both by the first. Anything else is left alone.
void apply_slot_qualities(j_compress_ptr compressor, const ConversionOptions& options);
