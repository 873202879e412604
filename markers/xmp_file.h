// The file --xmp names: an XMP packet, written whole after the namespace
// identifier as one APP1 segment, or a JPEG (its first bytes FF D8), whose
// standard XMP APP1 is copied as it stands (jpeg_metadata.h). Nothing in the
// packet is checked; XMP is XML text, which never starts with FF D8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "markers/jpeg_metadata.h"

struct XmpPacket {
    // empty, xmp_too_large (more than kMaxXmpPacket bytes), read_failed; from
    // a JPEG, its own failure (jpeg_metadata.h) or xmp_jpeg_without_xmp when
    // it has no standard XMP APP1 before its first scan.
    Failure failure;
    bool from_jpeg = false;
    std::vector<JOCTET> payload;  // the APP1 payload, identifier first; empty on a failure
};

// Reads a packet file to its end, but never more than one byte past the
// limit, so an endless stream is refused as soon as it is too long; a JPEG
// only up to the end of its XMP segment.
XmpPacket read_xmp_file(FILE* stream);
