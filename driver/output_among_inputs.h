// The output is never one of the inputs: a run that replaced its own input
// (or a table or profile it reads) would lose it.
#pragma once

#include "compressor/conversion_options.h"

// Before anything is read: refuses an --output that is the same file (device
// and inode, so also through a hard or symbolic link) as the input image or
// a file named by --qtables, --scans, --exif, --icc, --xmp or --metadata,
// naming both. "-" as an
// input is standard input, compared as it stands. Standard output, a name
// that does not exist yet and a character device (/dev/null) pass.
void refuse_output_among_inputs(const ConversionOptions& options);

// The same for one image of several: image_path in place of options.input_path
// and output_path in place of options.output_path.
void refuse_output_among_inputs(const ConversionOptions& options, const char* image_path, const char* output_path);
