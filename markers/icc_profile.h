// The file --icc names: an ICC colour profile, embedded whole as APP2
// "ICC_PROFILE" segments. Checked only as far as telling a profile from some
// other file (icc_header.h).
//
// A file that starts FF D8 is a JPEG, whose own ICC_PROFILE segments give
// the profile (jpeg_metadata.h). No profile starts so: its size field would
// be above 4 GB, far past the most 255 segments carry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "markers/icc_header.h"
#include "toolkit/failure.h"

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

// Reads at most kMaxIccProfile + 1 bytes from stream and checks them, or, from
// a JPEG, its segments up to the first scan. A read that fails gives
// read_failed: only a true end of the file ends the profile.
IccProfile read_icc_profile(FILE* stream);
