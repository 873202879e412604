// The optional COM, APP1 (Exif), APP1 (XMP) and APP2 (ICC profile) segments.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "driver/options.h"

// The most a COM segment holds: its length field counts its own two bytes.
constexpr size_t kMaxCommentBytes = 65533;

// The segments insert_extra_markers wrote (an Exif file of length 0 asks
// for none), for the summary --verbose prints, and its one warning.
struct AddedMarkers {
    bool comment = false;
    bool exif = false;
    bool xmp = false;
    bool icc = false;
    // The --metadata file held none of the kinds left to it: the run goes on
    // and ends with status 2.
    bool metadata_warned = false;
};

// Writes the comment, then the Exif block, then the XMP packet, then the ICC
// profile, as the options ask: each from its own option, or else from the
// --metadata JPEG, which supplies only the kinds no option names. --verbose
// reports the profile's size. Runs after compression has started and before
// the first row. Every failure is fatal; a --metadata file without any of
// its kinds only warns.
AddedMarkers insert_extra_markers(j_compress_ptr compressor, const ConversionOptions& options);
