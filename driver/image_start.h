// What every compression of an image does before its first row, whether it
// writes the JPEG or tries a quality for --size, and how its status is told.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "compressor/conversion_options.h"
#include "compressor/destination.h"
#include "compressor/guarded_calls.h"
#include "compressor/memory_destination.h"
#include "markers/extra_markers.h"
#include "toolkit/pnm_reader.h"

// The format whose samples libjpeg takes: a PAM image hands over grey or
// colour rows, as a graymap or a pixmap would.
int format_for_compressor(const PnmHeader& header);

// How a compression began: whether the --scans file was applied, and the
// segments written.
struct ImageStart {
    bool scan_script_applied = true;
    AddedMarkers markers;
};

// Everything every compression of an image does before its first row: the
// compressor configured (configure_compressor) and started, into sink or
// memory (the other nullptr), then the extra markers (insert_extra_markers).
// Fatal errors as in convert_image.
ImageStart start_image(const ConversionOptions& options, const PnmHeader& header, jpeg_compress_struct* compressor,
                       ConversionErrors* errors, const OutputSink* sink, MemoryOutput* memory);

// 2 when the compressor reported warnings, or other_warnings (a scan script
// that failed to load, a --metadata file with nothing to copy) is set; else 0.
int conversion_exit_status(const jpeg_error_mgr& error_manager, bool other_warnings = false);
