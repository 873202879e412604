// Exif blocks and ICC profiles of any size for tests, built here byte by byte.
#pragma once

#include <cstddef>
#include <string>

enum class TiffOrder { big_endian, little_endian };  // "MM" or "II"

// An APP1 payload of size bytes (at least 20): "Exif\0\0", a TIFF header in
// the byte order asked, an empty first directory, then filler that differs
// from byte to byte, so a shifted or cut copy shows.
std::string exif_payload(size_t size, TiffOrder order = TiffOrder::big_endian);

// A profile of size bytes (at least 132) with a valid header: its size field,
// version 4.2, a display-class RGB profile with an XYZ connection space, the
// "acsp" signature at offset 36, an empty tag table, then filler as above.
std::string icc_profile_bytes(size_t size);

// A 6x5 grey "F" as a plain PGM, to carry the metadata: small, odd-sized and
// without symmetry.
std::string letter_f_image();

// Big-endian byte strings, for length fields.
std::string big_endian_16(unsigned value);
std::string big_endian_32(unsigned long value);
