/*
 * Finds the TIFF block in an Exif payload and reads directories and entries from it in the block's
 * byte order. The calls build on each other: tiff_block_of checks the header, tiff_ifd_at checks
 * that a directory fits, and the entry functions then read without further checks, so they need a
 * TiffIfd that came from the same block.
 */
#include "markers/tiff_block.h"

#include <cstring>

std::optional<TiffBlock> tiff_block_of(std::span<uint8_t> payload)
{
    if (payload.size() < kExifIdentifierSize + kTiffHeaderSize ||
        std::memcmp(payload.data(), "Exif\0\0", kExifIdentifierSize) != 0)
        return std::nullopt;
    // A view, not a copy: writes through the block change the payload, which must outlive it.
    TiffBlock block{payload.subspan(kExifIdentifierSize)};
    if (block.bytes[0] == 'M' && block.bytes[1] == 'M')
        block.big_endian = true;
    else if (block.bytes[0] != 'I' || block.bytes[1] != 'I')
        return std::nullopt;
    // Readable only once the byte order is set: 00 2A is 42 in big-endian but 10752 in
    // little-endian.
    if (block.u16(2) != 42)
        return std::nullopt;
    return block;
}

std::optional<TiffIfd> tiff_ifd_at(const TiffBlock& block, uint64_t offset)
{
    const uint64_t size = block.bytes.size();
    if (offset + 2 > size)
        return std::nullopt;
    TiffIfd ifd;
    ifd.at = static_cast<size_t>(offset);
    ifd.entries = block.u16(ifd.at);
    // For 2 entries at offset 8 this is 8 + 2 + 24 = 34. A block of 34 bytes is accepted without a
    // link, one of 38 has it.
    const uint64_t link = offset + 2 + uint64_t{ifd.entries} * kTiffEntrySize;
    if (link > size)
        return std::nullopt;
    ifd.has_link = link + 4 <= size;
    return ifd;
}

std::optional<TiffIfd> tiff_ifd0(const TiffBlock& block)
{
    return tiff_ifd_at(block, block.u32(4));
}

IfdEntry tiff_entry(const TiffBlock& block, const TiffIfd& ifd, unsigned index)
{
    IfdEntry entry;
    entry.at = ifd.entry(index);
    entry.tag = block.u16(entry.at);
    entry.type = block.u16(entry.at + 2);
    entry.count = block.u32(entry.at + 4);
    return entry;
}

std::optional<IfdEntry> tiff_find(const TiffBlock& block, const TiffIfd& ifd, unsigned tag)
{
    for (unsigned i = 0; i < ifd.entries; ++i) {
        const IfdEntry entry = tiff_entry(block, ifd, i);
        if (entry.tag == tag)
            return entry;
    }
    return std::nullopt;
}

std::optional<uint64_t> tiff_value_size(const IfdEntry& entry)
{
    // BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG,
    // SRATIONAL, FLOAT, DOUBLE, IFD.
    constexpr unsigned kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    if (entry.type == 0 || entry.type >= std::size(kSizes))
        return std::nullopt;
    // Multiplied in 64 bits, as a count near 4 GiB times 8 would wrap in 32.
    return uint64_t{entry.count} * kSizes[entry.type];
}

std::optional<uint32_t> tiff_single_number(const TiffBlock& block, const IfdEntry& entry)
{
    if (entry.count != 1)
        return std::nullopt;
    // A value of four bytes or fewer sits in the value field, from its start.
    if (entry.type == kTiffShort)
        return block.u16(entry.value());
    if (entry.type == kTiffLong)
        return block.u32(entry.value());
    return std::nullopt;
}
