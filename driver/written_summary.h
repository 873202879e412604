// The last line of --verbose: what was written, in one line a log keeps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "compressor/conversion_options.h"
#include "markers/extra_markers.h"

// "wrote N bytes: CODING, TABLES, SAMPLING, RESTART, MARKERS", for instance
// "wrote 2108 bytes: baseline, quality 75, 4:2:0 (2x2,1x1,1x1), no restart
// markers, markers COM Exif":
//   CODING    baseline, extended sequential (16-bit tables), progressive,
//             arithmetic sequential or arithmetic progressive, with
//             " in N scans" when there are several;
//   TABLES    "quality Q" (as libjpeg took it: 1..100; for a --quality
//             list every slot's, "quality 90,70", the last repeated number
//             standing for the slots after it), or "tables from FILE",
//             "tables from FILE at quality Q" with --qtables;
//   SAMPLING  "grey (HxV)", a colour scheme with its factors ("4:2:0
//             (2x2,1x1,1x1)"), or "custom sampling (...)";
//   RESTART   "no restart markers", "restart every [N] MCU row[s]" or
//             "restart every [N] MCU[s]"; rows that pass the 65535 MCUs
//             an interval holds are told as "restart every 65535 MCUs"
//             when they do in every scan, else with " (at most 65535 MCUs)";
//   MARKERS   "markers" and those added, of COM, Exif, XMP and ICC, or
//             "no markers added".
// Reads the compressor's parameters after jpeg_finish_compress, which keeps
// them until the compressor is destroyed.
std::string written_summary(j_compress_ptr compressor, const ConversionOptions& options,
                            const AddedMarkers& markers, uint64_t bytes);
