// The optional COM, APP1 (Exif) and APP2 (ICC profile) segments.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "driver/options.h"

// The most a COM segment holds: its length field counts its own two bytes.
constexpr size_t kMaxCommentBytes = 65533;

// The segments insert_extra_markers wrote (an Exif file of length 0 asks
// for none), for the summary --verbose prints.
struct AddedMarkers {
    bool comment = false;
    bool exif = false;
    bool icc = false;
};

// Writes the comment, then the Exif block, then the ICC profile, as the
// options ask; --verbose reports the profile's size. Runs after
// compression has started and before the first row. Every failure is fatal.
AddedMarkers insert_extra_markers(j_compress_ptr compressor, const ConversionOptions& options);
