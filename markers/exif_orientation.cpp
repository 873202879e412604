#include "markers/exif_orientation.h"

#include <cstring>

namespace {

constexpr size_t kExifIdentifierSize = 6;  // "Exif\0\0"
constexpr size_t kTiffHeaderSize = 8;
constexpr size_t kEntrySize = 12;
constexpr unsigned kOrientationTag = 0x0112;
constexpr unsigned kShortType = 3;

// The TIFF block after the identifier, read in its own byte order.
struct TiffBytes {
    std::span<uint8_t> bytes;
    bool big_endian = false;

    unsigned u16(size_t at) const
    {
        return big_endian ? (bytes[at] << 8) | bytes[at + 1] : bytes[at] | (bytes[at + 1] << 8);
    }
    uint32_t u32(size_t at) const
    {
        const uint32_t high = u16(at), low = u16(at + 2);
        return big_endian ? (high << 16) | low : (low << 16) | high;
    }
    void put_u16(size_t at, unsigned value)
    {
        bytes[at + (big_endian ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
        bytes[at + (big_endian ? 1 : 0)] = static_cast<uint8_t>(value & 0xFF);
    }
};

}  // namespace

OrientationResult set_orientation_upright(std::span<uint8_t> payload)
{
    OrientationResult result;
    if (payload.size() < kExifIdentifierSize + kTiffHeaderSize ||
        std::memcmp(payload.data(), "Exif\0\0", kExifIdentifierSize) != 0)
        return result;
    TiffBytes tiff{payload.subspan(kExifIdentifierSize)};
    if (tiff.bytes[0] == 'M' && tiff.bytes[1] == 'M')
        tiff.big_endian = true;
    else if (tiff.bytes[0] != 'I' || tiff.bytes[1] != 'I')
        return result;
    if (tiff.u16(2) != 42)
        return result;

    // Sizes compared as 64-bit sums: an offset near 4 GiB must not wrap.
    const uint64_t ifd = tiff.u32(4);
    const uint64_t size = tiff.bytes.size();
    if (ifd + 2 > size)
        return result;
    const unsigned entries = tiff.u16(static_cast<size_t>(ifd));
    if (ifd + 2 + uint64_t{entries} * kEntrySize > size)
        return result;

    result.change = OrientationChange::no_tag;
    for (unsigned i = 0; i < entries; ++i) {
        const size_t entry = static_cast<size_t>(ifd + 2 + uint64_t{i} * kEntrySize);
        if (tiff.u16(entry) != kOrientationTag)
            continue;
        if (tiff.u16(entry + 2) != kShortType || tiff.u32(entry + 4) != 1) {
            result.change = OrientationChange::unusable_tag;
            return result;
        }
        // A SHORT's value sits in the first two bytes of the value field.
        result.before = tiff.u16(entry + 8);
        if (result.before == 1) {
            result.change = OrientationChange::already_upright;
            return result;
        }
        tiff.put_u16(entry + 8, 1);
        result.change = OrientationChange::set_upright;
        return result;
    }
    return result;
}
