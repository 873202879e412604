#include "markers/exif_refit.h"

#include <algorithm>
#include <optional>

#include "markers/tiff_block.h"

namespace {

constexpr unsigned kPixelXDimension = 0xA002;
constexpr unsigned kPixelYDimension = 0xA003;
constexpr unsigned kThumbnailOffset = 0x0201;  // JPEGInterchangeFormat
constexpr unsigned kThumbnailLength = 0x0202;  // JPEGInterchangeFormatLength

// The offset a sub-IFD pointer holds: one LONG, or one IFD.
std::optional<uint32_t> sub_ifd_offset(const TiffBlock& block, const IfdEntry& pointer)
{
    if (pointer.count != 1 || (pointer.type != kTiffLong && pointer.type != kTiffIfd))
        return std::nullopt;
    return block.u32(pointer.value());
}

// The sub-IFD tag of ifd points to: nothing when the tag is absent; a fault
// (has_value() but no directory) when it cannot be followed.
struct SubIfd {
    bool present = false;
    std::optional<TiffIfd> ifd;
};

SubIfd sub_ifd(const TiffBlock& block, const TiffIfd& ifd, unsigned tag)
{
    SubIfd found;
    const std::optional<IfdEntry> pointer = tiff_find(block, ifd, tag);
    if (!pointer)
        return found;
    found.present = true;
    if (const std::optional<uint32_t> offset = sub_ifd_offset(block, *pointer))
        found.ifd = tiff_ifd_at(block, *offset);
    return found;
}

// Where the bytes ifd keeps end: its entries and link, and every value of
// more than four bytes it points to. Nothing when a value's type is unknown
// or the value runs past the block.
std::optional<uint64_t> kept_end(const TiffBlock& block, const TiffIfd& ifd)
{
    uint64_t end = ifd.end();
    for (unsigned i = 0; i < ifd.entries; ++i) {
        const IfdEntry entry = tiff_entry(block, ifd, i);
        const std::optional<uint64_t> size = tiff_value_size(entry);
        if (!size)
            return std::nullopt;
        if (*size <= 4)
            continue;
        const uint64_t value_end = uint64_t{block.u32(entry.value())} + *size;
        if (value_end > block.bytes.size())
            return std::nullopt;
        end = std::max(end, value_end);
    }
    return end;
}

// The length the block may be cut to once IFD1 is unlinked (see the header),
// or nothing.
std::optional<uint64_t> thumbnail_cut(const TiffBlock& block, const TiffIfd& ifd0, const std::optional<TiffIfd>& exif,
                                      const TiffIfd& ifd1)
{
    const std::optional<IfdEntry> offset_entry = tiff_find(block, ifd1, kThumbnailOffset);
    const std::optional<IfdEntry> length_entry = tiff_find(block, ifd1, kThumbnailLength);
    if (!offset_entry || !length_entry)
        return std::nullopt;
    const std::optional<uint32_t> start = tiff_single_number(block, *offset_entry);
    const std::optional<uint32_t> length = tiff_single_number(block, *length_entry);
    if (!start || !length || *length == 0 || uint64_t{*start} + *length != block.bytes.size() ||
        *start < kTiffHeaderSize)
        return std::nullopt;

    std::vector<TiffIfd> kept{ifd0};
    if (exif) {
        kept.push_back(*exif);
        const SubIfd interop = sub_ifd(block, *exif, kInteropIfdTag);
        if (interop.present && !interop.ifd)
            return std::nullopt;
        if (interop.ifd)
            kept.push_back(*interop.ifd);
    }
    const SubIfd gps = sub_ifd(block, ifd0, kGpsIfdTag);
    if (gps.present && !gps.ifd)
        return std::nullopt;
    if (gps.ifd)
        kept.push_back(*gps.ifd);
    for (const TiffIfd& ifd : kept) {
        const std::optional<uint64_t> end = kept_end(block, ifd);
        if (!end || *end > *start)
            return std::nullopt;
    }
    return *start;
}

bool overlap(const TiffIfd& a, const TiffIfd& b)
{
    return a.at < b.end() && b.at < a.end();
}

void set_number(TiffBlock& block, const IfdEntry& entry, uint32_t value)
{
    if (entry.type == kTiffShort && value <= 0xFFFF) {
        block.put_u16(entry.value(), value);
        return;
    }
    block.put_u16(entry.at + 2, kTiffLong);
    block.put_u32(entry.value(), value);
}

}  // namespace

ExifRefit refit_exif_to_image(std::vector<uint8_t>& payload, uint32_t width, uint32_t height)
{
    ExifRefit result;
    std::optional<TiffBlock> block = tiff_block_of(payload);
    if (!block)
        return result;
    const std::optional<TiffIfd> ifd0 = tiff_ifd0(*block);
    if (!ifd0)
        return result;

    const SubIfd exif = sub_ifd(*block, *ifd0, kExifIfdTag);
    if (exif.present && !exif.ifd)
        return result;
    // The entries written to and the link must not share bytes, nor lie in
    // the header: one write would undo another.
    if (exif.ifd && (exif.ifd->at < kTiffHeaderSize || overlap(*exif.ifd, *ifd0)))
        return result;
    std::optional<IfdEntry> dimensions[2];
    if (exif.ifd) {
        dimensions[0] = tiff_find(*block, *exif.ifd, kPixelXDimension);
        dimensions[1] = tiff_find(*block, *exif.ifd, kPixelYDimension);
        for (const std::optional<IfdEntry>& entry : dimensions)
            if (entry && !tiff_single_number(*block, *entry))
                return result;
    }

    const uint32_t ifd1_offset = ifd0->has_link ? block->u32(ifd0->link()) : 0;
    std::optional<uint64_t> cut;
    if (ifd1_offset != 0) {
        const std::optional<TiffIfd> ifd1 = tiff_ifd_at(*block, ifd1_offset);
        if (!ifd1)
            return result;
        cut = thumbnail_cut(*block, *ifd0, exif.ifd, *ifd1);
    }

    result.readable = true;
    const uint32_t values[2] = {width, height};
    for (int i = 0; i < 2; ++i) {
        if (dimensions[i]) {
            set_number(*block, *dimensions[i], values[i]);
            result.dimensions_set = true;
        }
    }
    if (ifd1_offset != 0) {
        block->put_u32(ifd0->link(), 0);
        result.thumbnail_unlinked = true;
    }
    if (cut) {
        payload.resize(kExifIdentifierSize + static_cast<size_t>(*cut));
        result.thumbnail_cut = true;
    }
    return result;
}
