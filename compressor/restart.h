// Restart markers from the --restart option.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "compressor/conversion_options.h"

// A plain number sets restart_in_rows, a number with "b" restart_interval in
// MCU blocks, 0 turns restart markers off; no option leaves libjpeg's defaults.
void apply_restart_setting(j_compress_ptr compressor, const ConversionOptions& options);
