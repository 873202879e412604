// Exif blocks, XMP packets, ICC profiles and the JPEG segments that carry
// them, of any size for tests, built here byte by byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class TiffOrder { big_endian, little_endian };  // "MM" or "II"

// An APP1 payload of size bytes (at least 20): "Exif\0\0", a TIFF header in
// the byte order asked, an empty first directory, then filler that differs
// from byte to byte, so a shifted or cut copy shows.
std::string exif_payload(size_t size, TiffOrder order = TiffOrder::big_endian);

// One IFD entry: tag, type, count and the 4-byte value field. A SHORT with
// count 1 has its value in the field's first two bytes, two zero bytes after.
struct TiffEntry {
    unsigned tag;
    unsigned type;
    unsigned long count;
    unsigned long value;
};

// An APP1 payload: "Exif\0\0", a TIFF header in the byte order asked whose
// IFD0 stands at ifd0_offset (at least 8; filler before it), IFD0 with
// entries and no next directory, then tail bytes of filler.
std::string exif_with_ifd0(TiffOrder order, const std::vector<TiffEntry>& entries, unsigned long ifd0_offset = 8,
                           size_t tail = 0);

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

// An XMP packet of size bytes (at least 130): the packet wrapper around XML
// comments that differ from line to line, so a shifted or cut copy shows.
std::string xmp_packet(size_t size);

// The XMP namespace identifier, its NUL included (29 bytes).
std::string xmp_identifier();

// A marker segment: FF, the marker, the big-endian length, the payload.
std::string jpeg_segment(int marker, const std::string& payload);

// The payload of an APP2 ICC_PROFILE segment: the identifier, the 1-based
// number, the count, then the data.
std::string icc_app2_payload(unsigned number, unsigned count, const std::string& data);

// bytes cut into pieces of at most piece bytes, in order.
std::vector<std::string> pieces_of(const std::string& bytes, size_t piece);

// A camera's Exif block, laid out as cameras write it (offsets from the
// TIFF header):
//    8  IFD0: Make "ABC", Orientation, the Exif IFD's offset (LONG)
//   50  the Exif IFD: ExposureTime (a RATIONAL stored at 92), PixelXDimension,
//       PixelYDimension; no next directory
//   92  the RATIONAL's 8 bytes
//  100  IFD1: Compression 6, JPEGInterchangeFormat, JPEGInterchangeFormatLength
//  142  the thumbnail's bytes, then after_thumbnail bytes of filler
struct CameraExif {
    TiffOrder order = TiffOrder::big_endian;
    unsigned orientation = 6;
    unsigned x_type = 3;  // SHORT or LONG; 0: no PixelXDimension entry
    unsigned y_type = 3;
    unsigned long width = 4000;
    unsigned long height = 3000;
    unsigned long exif_ifd_offset = 50;  // as written in IFD0; the directory itself stays at 50
    bool ifd1_linked = true;             // IFD0's next-directory offset: 100, or 0
    unsigned long ifd1_offset = 100;     // as written in IFD0 when linked
    size_t thumbnail = 64;               // its length as IFD1 gives it
    long thumbnail_offset = -1;          // as IFD1 gives it; -1: 142, where the bytes are
    long thumbnail_bytes = -1;           // the bytes there; -1: as many as the length says
    size_t after_thumbnail = 0;
};
std::string camera_exif(const CameraExif& exif);
