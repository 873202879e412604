// Every core on one image: bands of whole restart intervals compressed side
// by side, each by a compressor of its own, and joined into the stream the
// image's own compressor would have written, byte for byte.
#pragma once

#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include "compressor/conversion_options.h"
#include "pipeline/band_compressor.h"
#include "toolkit/pnm_reader.h"

// About this many bytes of samples make a band: enough that starting a
// compressor for it costs little beside the compressing (about 2%), few
// enough that a band is still in its processor's cache when compressed
// (bands of 1 MiB took 25% longer on the 17.9 MP photograph than bands of
// 270 KiB) and that two bands a thread keep memory small.
constexpr size_t BAND_BYTES = 256 * 1024;

// A band is at least one restart interval; past this size one interval holds
// too much, and the image is compressed on one thread.
constexpr size_t MAX_BAND_BYTES = 8 * 1024 * 1024;

struct BandPlan {
    unsigned band_rows = 0;           // rows of every band but the last: whole intervals and row groups
    unsigned band_count = 0;          // below 2: no bands
    unsigned intervals_per_band = 0;  // restart intervals in band_rows
    unsigned group_rows = 0;          // rows libjpeg compresses as one: fewer encode nothing
};

// Bands of about band_bytes of samples (row_bytes a row), each ending where
// a restart interval and a row group both end. band_count is below 2 when
// the image would make fewer than two bands, or a band would be larger
// than MAX_BAND_BYTES.
BandPlan plan_bands(const RestartRows& rows, unsigned height, size_t row_bytes, size_t band_bytes);

// The bands for the image a started compressor is set up for, when it may
// use threads (more than one) and bands_can_match; else a plan of no bands.
BandPlan bands_for(j_compress_ptr compressor, unsigned threads, size_t row_bytes, size_t band_bytes);

// Reads and compresses the bands on up to threads other threads, each band
// by the thread that read it with a compressor configure_compressor sets up
// from options and format_code as it set up the image's (options'
// parameter_files the image's), and writes the stream through compressor's
// destination in order on this one, then ends the compression (the
// compressor is aborted, not finished: its data came from the bands). A
// fault in the input ends the conversion with its message after exactly the
// bytes a run on one thread writes before it. False, having read nothing,
// when no thread could be started.
bool write_image_in_bands(j_compress_ptr compressor, const ConversionOptions& options, int format_code,
                          PnmReader& reader, const BandPlan& plan, unsigned threads);
