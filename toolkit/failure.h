// Why something failed, as a value: a code and what it is about. Readers
// keep the record and neither print nor end anything, so they read the same
// on any thread; the one who reports it turns it into its message through
// the one table of texts (failure.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class FailureCode : unsigned char {
    none,
    // The image's own faults, in the PNM reader's words (message), which
    // already name the row, column or header field.
    input,
    // A read that failed: error holds the system's reason.
    read_failed,
    // A JPEG given as a metadata file, walked segment by segment: at is the
    // offset of the marker or segment at fault.
    jpeg_not_jpeg,
    jpeg_bad_marker,
    jpeg_bad_length,  // got: the length
    jpeg_ends_early,  // the file ends between segments, before the first scan
    jpeg_cut_short,   // the file ends inside a marker or a segment
    // Its ICC_PROFILE segments (number of count; a mismatch: count, then got).
    icc_segment_truncated,
    icc_segment_out_of_range,
    icc_segment_count_mismatch,
    icc_segment_repeated,
    icc_segment_missing,
    icc_segments_not_a_profile,
    // The --exif file.
    exif_no_length,
    exif_invalid_length,
    exif_short_payload,   // expected: the bytes promised; got: the bytes read
    exif_raw_too_large,   // expected: the most the form holds; limit: an APP1's most
    exif_bare_too_large,
    exif_jpeg_ends_early,  // as jpeg_ends_early, before any Exif segment too
    exif_jpeg_without_exif,
    // An --icc or --xmp file of no bytes.
    empty,
    // The --icc file: got is its size, expected the size its header gives.
    icc_too_large,  // limit: the most 255 segments carry
    icc_too_short,  // limit: the header's size
    icc_size_mismatch,
    icc_no_signature,
    icc_jpeg_without_profile,
    // The --xmp file.
    xmp_too_large,  // limit: the most a packet may hold
    xmp_jpeg_without_xmp,
    // The --qtables and --scans files, named as shown.
    qtables_cannot_open,
    qtables_too_many,
    qtables_invalid_data,
    scans_cannot_open,
    scans_invalid_entry,
    scans_too_many_components,
    scans_too_many_scans,
    parameter_non_numeric,
};

struct Failure {
    FailureCode code = FailureCode::none;
    // What it is about, as far as the code's text names it.
    std::string message = {};  // input: the reader's words
    uintmax_t at = 0;
    uintmax_t expected = 0;
    uintmax_t got = 0;
    uintmax_t limit = 0;
    unsigned number = 0;
    unsigned count = 0;
    int error = 0;  // errno
};

// The file a failure is about, as its message names it: what the file is to
// the program ("XMP file") and its name as shown.
struct FailureSubject {
    std::string_view role;
    std::string_view name;
};

// The message of failure, without the program's prefix.
std::string failure_text(const Failure& failure, const FailureSubject& subject = {});

// Reports failure and ends the conversion, or the process, as pm_error does;
// an input fault names the input as pm_input_error does.
[[noreturn]] void pm_fail(const Failure& failure, const FailureSubject& subject = {});
