// What makes bytes an ICC colour profile, as far as jfifenc tells one from
// some other file: its 128-byte header's size field (offset 0, big-endian)
// gives the profile's size, and the signature "acsp" stands at offset 36.
// Shared by the --icc reader and the gathering of a JPEG's APP2 segments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "toolkit/failure.h"

constexpr uintmax_t kIccHeaderSize = 128;
// Each APP2 segment carries 65533 bytes, 14 of them the "ICC_PROFILE\0"
// identifier and the segment's number and count; the count is one byte.
constexpr uintmax_t kIccBytesPerSegment = 65533 - 14;
constexpr uintmax_t kMaxIccProfile = 255 * kIccBytesPerSegment;

// What is wrong with bytes as a profile; code none when nothing is.
Failure check_icc_profile(const std::vector<JOCTET>& bytes);

// The header's size field; bytes holds at least four.
uint32_t icc_declared_size(const JOCTET* bytes);

// The number of APP2 segments a profile of size bytes takes.
unsigned icc_segment_count(uintmax_t size);
