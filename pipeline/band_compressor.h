// Compressors for bands of one image: each compresses a run of whole restart
// intervals as an image of its own, set up as the image's compressor is
// (configure_compressor with a BandOfImage), so that its entropy-coded data
// are the bytes that compressor would write there. Here: where a started
// compressor's restart intervals fall, and whether bands can match it.
#pragma once

#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

// How the image's rows fall into restart intervals and into the row groups
// libjpeg compresses together, read from a started compressor.
struct RestartRows {
    unsigned interval_rows = 0;  // image rows per restart interval; 0: intervals do not end on MCU rows
    unsigned group_rows = 0;     // image rows libjpeg compresses as one (an iMCU row)
};

// The rows of a started compressor's restart intervals. 0 interval_rows when
// it writes no restart markers, or an interval ends inside an MCU row.
RestartRows restart_rows(j_compress_ptr compressor);

// Whether bands compressed apart and joined give the bytes the compressor
// would write itself: one sequential scan of every component, standard
// (not optimized) entropy tables, no smoothing across rows, no per-row
// trace, restart markers on MCU-row boundaries.
bool bands_can_match(j_compress_ptr compressor);
