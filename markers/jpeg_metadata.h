// The metadata a camera JPEG carries before its first scan, gathered on the
// shared segment walk (jpeg_segments.h) for --icc, --xmp and --metadata:
//
//   Exif          the payload of the first APP1 that starts "Exif\0\0";
//   XMP           the payload of the first APP1 that starts with the XMP
//                 namespace identifier "http://ns.adobe.com/xap/1.0/\0",
//                 the identifier kept (an extended XMP APP1 is not taken);
//   ICC profile   the data of every APP2 that starts "ICC_PROFILE\0", each
//                 followed by its 1-based number and the count of segments,
//                 put together in number order.
//
// The numbering is checked as each segment arrives, so a file can make the
// gathering hold no more than the 255 segments a count allows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "markers/jpeg_segments.h"

constexpr size_t kIccIdentifierSize = 12;  // "ICC_PROFILE\0"
constexpr size_t kXmpIdentifierSize = 29;  // "http://ns.adobe.com/xap/1.0/\0"
inline constexpr char kXmpIdentifier[] = "http://ns.adobe.com/xap/1.0/";  // its NUL ends the identifier
static_assert(sizeof kXmpIdentifier == kXmpIdentifierSize);
// The most an XMP packet file may hold: the limit XMP writers keep to, two
// bytes short of the 65504 an APP1 segment could carry after the identifier,
// so that every XMP reader takes what is written.
constexpr uintmax_t kMaxXmpPacket = 65502;

// The kinds to gather, as bits of one mask.
constexpr unsigned kMetadataExif = 1;
constexpr unsigned kMetadataXmp = 2;
constexpr unsigned kMetadataIcc = 4;

struct JpegMetadata {
    // jpeg_not_jpeg, read_failed, the walk's jpeg_* or the icc_segment* codes:
    // a segment numbered 0 or above its count, two segments giving different
    // counts (count, then got), a number given twice or missing, or segments
    // that do not make a profile.
    Failure failure;

    // What was found of the kinds asked for; nothing when there is a fault.
    bool has_exif = false;
    bool has_xmp = false;
    bool has_icc = false;
    std::vector<JOCTET> exif;  // the APP1 payload
    std::vector<JOCTET> xmp;   // the APP1 payload, identifier first
    std::vector<JOCTET> icc;   // the whole profile
};

// Gathers the kinds asked for from in, which stands just after SOI. Stops at
// the first SOS or EOI, or once every kind asked for is found when the ICC
// profile is not among them, since its segments may come anywhere.
JpegMetadata gather_jpeg_metadata(CountingReader& in, unsigned kinds);

// The same from the start of stream, which must start with SOI.
JpegMetadata read_jpeg_metadata(FILE* stream, unsigned kinds);
