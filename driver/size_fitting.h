// --size: the JPEG of the highest quality that fits a number of bytes. The
// image is read once into memory as 8-bit samples, compressed there at each
// quality the search asks for, and only the JPEG chosen is written out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <jpeglib.h>

#include "compressor/conversion_options.h"
#include "compressor/destination.h"
#include "compressor/memory_destination.h"
#include "markers/extra_markers.h"
#include "toolkit/pnm_reader.h"

// Compresses the image reader has opened (its header read and checked) to
// fit options.size_limit and writes the JPEG into sink; returns the exit
// status. With summary and --verbose, *summary gets the line that says what
// was written. Nothing is written when even quality 1 does not fit: that
// ends the conversion with "cannot fit FILE in N bytes: quality 1 takes M".
int convert_image_to_size(const ConversionOptions& options, PnmReader& reader, const OutputSink* sink,
                          std::string* summary);

// One compression of an image held in memory, and what it printed.
struct QualityTrial {
    MemoryOutput output;   // kept from one trial to the next, so it rarely grows
    size_t bytes = 0;      // the JPEG's size
    int status = 0;        // the exit status a run writing it ends with
    std::string messages;  // its lines, for the one chosen to pass on
    std::string summary;   // with --verbose, what written_summary says of it
};

// Compresses rows (header.height rows of header.row_samples samples) with
// options at quality into trial->output, through the same set-up as every
// compression (start_image: the options, the markers, then the rows).
// Its messages are gathered in trial->messages; a fatal error passes them on
// and ends the conversion.
void compress_at_quality(const ConversionOptions& options, const PnmHeader& header, JSAMPROW* rows,
                         int quality, QualityTrial* trial);
