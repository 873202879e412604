// The TIFF block inside an Exif APP1 payload ("Exif\0\0", then "II" or "MM",
// 42 and the offset of IFD0 from the header), read in its own byte order.
// Every offset in it counts from the header; each read here is checked
// against the block's end first, with 64-bit sums, so an offset near 4 GiB
// cannot wrap. The Exif editors (exif_orientation.h, exif_refit.h) walk it
// through these functions and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

constexpr size_t kExifIdentifierSize = 6;  // "Exif\0\0"
constexpr size_t kTiffHeaderSize = 8;
constexpr size_t kTiffEntrySize = 12;

// TIFF field types, and the sub-IFD pointer tags of IFD0 and of the Exif IFD.
constexpr unsigned kTiffShort = 3;
constexpr unsigned kTiffLong = 4;
constexpr unsigned kTiffIfd = 13;
constexpr unsigned kExifIfdTag = 0x8769;
constexpr unsigned kGpsIfdTag = 0x8825;
constexpr unsigned kInteropIfdTag = 0xA005;

struct TiffBlock {
    std::span<uint8_t> bytes;  // from the byte-order mark on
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
    void put_u32(size_t at, uint32_t value)
    {
        put_u16(at + (big_endian ? 0 : 2), value >> 16);
        put_u16(at + (big_endian ? 2 : 0), value & 0xFFFF);
    }
};

// One directory whose count and entries lie inside the block.
struct TiffIfd {
    size_t at = 0;         // its entry count
    unsigned entries = 0;
    bool has_link = false;  // the 4-byte offset of the next directory follows inside the block too

    size_t entry(unsigned index) const { return at + 2 + size_t{index} * kTiffEntrySize; }
    size_t link() const { return entry(entries); }
    size_t end() const { return link() + (has_link ? 4 : 0); }
};

// An entry's tag, type and count, and where its value field stands.
struct IfdEntry {
    size_t at = 0;
    unsigned tag = 0;
    unsigned type = 0;
    uint32_t count = 0;
    size_t value() const { return at + 8; }
};

// The TIFF block of an Exif APP1 payload, or nothing when the payload lacks
// the identifier, a known byte-order mark or the 42.
std::optional<TiffBlock> tiff_block_of(std::span<uint8_t> payload);

// The directory at offset, or nothing when its count or entries run past
// the block's end.
std::optional<TiffIfd> tiff_ifd_at(const TiffBlock& block, uint64_t offset);

// IFD0, as the header's offset names it.
std::optional<TiffIfd> tiff_ifd0(const TiffBlock& block);

IfdEntry tiff_entry(const TiffBlock& block, const TiffIfd& ifd, unsigned index);

// The first entry of ifd with tag, or nothing.
std::optional<IfdEntry> tiff_find(const TiffBlock& block, const TiffIfd& ifd, unsigned tag);

// The bytes an entry's value takes (count times its type's size), or
// nothing for a type TIFF does not define.
std::optional<uint64_t> tiff_value_size(const IfdEntry& entry);

// An entry that holds one SHORT or one LONG: its value; nothing otherwise.
std::optional<uint32_t> tiff_single_number(const TiffBlock& block, const IfdEntry& entry);
