// The file --icc names: an ICC colour profile, embedded whole as APP2
// "ICC_PROFILE" segments. Checked only as far as telling a profile from some
// other file: its 128-byte header's size field (offset 0, big-endian) must
// give the file's size, and the signature "acsp" must stand at offset 36.
//
// A file that starts FF D8 is a JPEG, whose own ICC_PROFILE segments give
// the profile (jpeg_metadata.h). No profile starts so: its size field would
// be above 4 GB, far past the most 255 segments carry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "markers/jpeg_metadata.h"

constexpr uintmax_t kIccHeaderSize = 128;
// Each APP2 segment carries 65533 bytes, 14 of them the "ICC_PROFILE\0"
// identifier and the segment's number and count; the count is one byte.
constexpr uintmax_t kIccBytesPerSegment = 65533 - 14;
constexpr uintmax_t kMaxIccProfile = 255 * kIccBytesPerSegment;

struct IccProfile {
    // empty, icc_too_large, icc_too_short, icc_size_mismatch,
    // icc_no_signature, read_failed; from a JPEG, its own failure (jpeg_metadata.h)
    // or icc_jpeg_without_profile.
    Failure failure;
    std::vector<JOCTET> data;  // the whole file (from a JPEG, its profile), when there is no failure
    uintmax_t file_size = 0;   // as read (from a JPEG, the profile's); for too_large, kMaxIccProfile + 1
    uint32_t declared_size = 0;  // the header's size field, once there is a header
    bool from_jpeg = false;
};

// What is wrong with bytes as a profile; code none when nothing is.
Failure check_icc_profile(const std::vector<JOCTET>& bytes);

// Reads at most kMaxIccProfile + 1 bytes from stream and checks them, or, from
// a JPEG, its segments up to the first scan. A read that fails gives
// read_failed: only a true end of the file ends the profile.
IccProfile read_icc_profile(FILE* stream);

// The number of APP2 segments a profile of size bytes takes.
unsigned icc_segment_count(uintmax_t size);
