// The optional COM, APP1 (Exif), APP1 (XMP) and APP2 (ICC profile) segments.
#pragma once

#include <cstdio>
#include <vector>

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

// What the segments hold, read from their files once: a conversion that
// compresses its image several times (--size) writes the same ones each time.
struct ExtraMarkers {
    const char* comment = nullptr;
    bool exif = false;  // an Exif file of length 0 asks for no segment
    std::vector<JOCTET> exif_payload;
    bool xmp = false;
    std::vector<JOCTET> xmp_payload;
    bool icc = false;
    std::vector<JOCTET> icc_profile;
    const char* icc_path = nullptr;  // the file the profile came from, for --verbose
    bool metadata_warned = false;    // as in AddedMarkers
};

// Reads every file the options name for a segment, each option's own first,
// then the --metadata JPEG for the kinds no option names. Every failure is
// fatal; a --metadata file without any of its kinds only warns.
ExtraMarkers read_extra_markers(const ConversionOptions& options);

// Writes the segments read, in the order below; verbose reports the
// profile's size. After compression has started and before the first row.
AddedMarkers write_extra_markers(j_compress_ptr compressor, const ExtraMarkers& markers, bool verbose);

// read_extra_markers, then write_extra_markers: writes the comment, then the Exif block, then the XMP packet, then the ICC
// profile, as the options ask: each from its own option, or else from the
// --metadata JPEG, which supplies only the kinds no option names. --verbose
// reports the profile's size. Runs after compression has started and before
// the first row. Every failure is fatal; a --metadata file without any of
// its kinds only warns.
AddedMarkers insert_extra_markers(j_compress_ptr compressor, const ConversionOptions& options);
