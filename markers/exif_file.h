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

// The most an APP1 segment carries: its length field counts itself.
constexpr uintmax_t kMaxApp1Payload = 65533;

enum class ExifForm { length_prefixed, raw, bare_tiff, jpeg };

enum class ExifFault {
    none,
    no_length,          // fewer than two bytes in the file
    invalid_length,     // a length field of 1: less than the field itself
    short_payload,      // the file ends before the payload the length promises
    raw_too_large,      // a raw or bare block whose payload would pass kMaxApp1Payload
    jpeg_bad_marker,    // no valid marker where a marker must stand
    jpeg_bad_length,    // a segment length below 2
    jpeg_ends_early,    // the file ends between segments, before any scan
    jpeg_cut_short,     // the file ends inside a marker or a segment
    jpeg_without_exif,  // no Exif APP1 before the first scan or the end
    read_failed,        // a read failed: read_error holds the system's reason
};

struct ExifBlock {
    ExifForm form = ExifForm::length_prefixed;
    ExifFault fault = ExifFault::none;
    bool wanted = true;  // false: a length field of 0, no segment
    std::vector<JOCTET> payload;
    // For the messages: short_payload: the bytes promised and the bytes read;
    // raw_too_large: the most bytes the file may hold in its form, in
    // expected; jpeg_*: the offset of the marker or segment at fault in
    // expected, and for jpeg_bad_length the length in got.
    uintmax_t expected = 0;
    uintmax_t got = 0;
    int read_error = 0;  // the errno of the failed read, for read_failed
};

// Reads the block from stream, from its current position. Reads a JPEG only
// up to the end of its Exif segment, never past the end of a segment the
// scan steps over, and never past its first SOS or EOI. A read that fails
// gives read_failed, whatever the bytes read before it were; only a true end
// of the file counts as one.
ExifBlock read_exif_file(FILE* stream);
