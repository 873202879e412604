// The file --exif names, in any of its four forms, decided by its first bytes:
//
//   FF D8                 a JPEG: the payload of its first APP1 segment that
//                         starts with "Exif\0\0", looked for among the markers
//                         before the first scan;
//   "Exif\0\0"            a raw block: the whole file is the APP1 payload;
//   "MM\0*" or "II*\0"    a bare block, as exiftool writes one: a TIFF header
//                         and what follows it, without the identifier; the
//                         APP1 payload is "Exif\0\0" and the whole file;
//   anything else         a 16-bit big-endian length L that counts its own two
//                         bytes, then the L - 2 bytes of the payload. L = 0
//                         asks for no segment. Bytes after the payload are
//                         never read.
//
// A length-prefixed block could start with those bytes only with a length
// of 65496 (FF D8), which this program has never taken as a length, or with
// a length of 17784 ("Ex") and a payload starting
// "if\0\0", or of 19789 ("MM") and a payload starting "\0*", or of 18761
// ("II") and one starting "*\0", which no APP1 payload does.
//
// The raw and bare forms read at most one byte past the most a segment
// holds, so an endless stream is refused as soon as it is too long.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "toolkit/failure.h"

// The most an APP1 segment carries: its length field counts itself.
constexpr uintmax_t kMaxApp1Payload = 65533;

enum class ExifForm { length_prefixed, raw, bare_tiff, jpeg };

struct ExifBlock {
    ExifForm form = ExifForm::length_prefixed;
    // exif_no_length (fewer than two bytes), exif_invalid_length (a length
    // field of 1), exif_short_payload, exif_raw_too_large or
    // exif_bare_too_large (a payload that would pass kMaxApp1Payload),
    // read_failed; from a JPEG, the walk's jpeg_* codes, exif_jpeg_ends_early
    // or exif_jpeg_without_exif (none before the first scan or the end, at).
    Failure failure;
    bool wanted = true;  // false: a length field of 0, no segment
    std::vector<JOCTET> payload;
};

// Reads the block from stream, from its current position. Reads a JPEG only
// up to the end of its Exif segment, never past the end of a segment the
// scan steps over, and never past its first SOS or EOI. A read that fails
// gives read_failed, whatever the bytes read before it were; only a true end
// of the file counts as one.
ExifBlock read_exif_file(FILE* stream);
