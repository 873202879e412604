// The output is never one of the inputs: a run that replaced its own input
// (or a table or profile it reads) would lose it. Nor is it an image that
// --output names by mistake.
#pragma once

#include "compressor/conversion_options.h"

// Before anything is read: refuses an output (output_path, --output or a
// batch's JPEG) that is the same file (device and inode, so also through a
// hard or symbolic link) as the input image (image_path; "-" is standard
// input, compared as it stands), the --files0-from list (list_path, when
// given) or a file named by --qtables, --scans, --exif, --icc, --xmp or
// --metadata, naming both. Without an output (or with "-"), standard output
// is compared in its place when it is a regular file (a ">>" or "1<>"
// redirection). A name that does not exist yet and a character device
// (/dev/null) pass, and so does standard output on anything but a regular
// file. output_role is what the message calls the output: "log" for a
// batch's --log, which is written as a JPEG is.
void refuse_output_among_inputs(const ConversionOptions& options, const char* image_path, const char* output_path,
                                const char* list_path = nullptr, const char* output_role = "output");

// Before anything is read: refuses an --output (by any spelling: -o, -outfile)
// that is an existing regular file holding a PBM, PGM, PPM or PAM image, told
// by its first two bytes ("P1" to "P7"). -o once was short for --optimize:
// a script written then names its input there. Standard output passes.
void refuse_replacing_an_image(const char* output_path);
