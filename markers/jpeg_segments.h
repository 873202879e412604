// The one walk through a JPEG's marker segments that every reader of a
// JPEG given as a metadata file (--exif, --icc, --xmp, --metadata) shares:
// segment by segment after SOI, each read no further than its own length,
// up to the first SOS or EOI.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>

#include "toolkit/failure.h"

// Bytes read so far, counted for the offsets in messages. A failed read is
// kept with its reason, and the file reads as ended from then on, so a
// reader stops and reports the failure instead of an end of file.
struct CountingReader {
    FILE* stream;
    uintmax_t offset = 0;
    int read_error = 0;  // errno of the first failed read; 0: none

    int byte();
    // Appends up to count bytes to out; returns how many arrived.
    size_t append(std::vector<JOCTET>& out, size_t count);
    // Reads and drops count bytes; false when the file ends first.
    bool skip(size_t count);
};

struct JpegWalk {
    // jpeg_bad_marker, jpeg_bad_length, jpeg_ends_early or jpeg_cut_short.
    Failure failure;
    bool stopped = false;  // the visitor asked to stop; else an SOS or EOI ended the walk
    // The offset of the marker at fault, or of the SOS or EOI that ended the walk.
    uintmax_t at = 0;
};

// Whether a segment's payload is wanted: its marker and its payload size.
using SegmentWanted = std::function<bool(int marker, size_t size)>;
// Gets a wanted segment's payload and where its marker stood; returns true
// to stop the walk right after this segment.
using SegmentVisit = std::function<bool(int marker, std::vector<JOCTET>& payload, uintmax_t at)>;

// Walks the segments from in's position, just after SOI. A wanted payload is
// read whole before visit sees it; any other is skipped. Never reads past
// the end of the segment it stops at, nor past the marker of the first SOS
// or EOI.
JpegWalk walk_jpeg_segments(CountingReader& in, const SegmentWanted& wanted, const SegmentVisit& visit);
