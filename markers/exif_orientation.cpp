/*
 * Overwrites the Orientation value in IFD0 of an Exif payload with 1, in place and without
 * resizing, and reports how far the lookup got.
 */
#include "markers/exif_orientation.h"

#include "markers/tiff_block.h"

namespace {

constexpr unsigned kOrientationTag = 0x0112;

}  // namespace

OrientationResult set_orientation_upright(std::span<uint8_t> payload)
{
    // Starts out as unreadable, which is what the two early returns below report.
    OrientationResult result;
    std::optional<TiffBlock> block = tiff_block_of(payload);
    if (!block)
        return result;
    const std::optional<TiffIfd> ifd0 = tiff_ifd0(*block);
    if (!ifd0)
        return result;

    result.change = OrientationChange::no_tag;
    const std::optional<IfdEntry> entry = tiff_find(*block, *ifd0, kOrientationTag);
    if (!entry)
        return result;
    // Checked before the value is touched: three SHORTs take six bytes, so the four-byte field
    // would hold an offset, and writing 1 there would corrupt it.
    if (entry->type != kTiffShort || entry->count != 1) {
        result.change = OrientationChange::unusable_tag;
        return result;
    }
    // A SHORT's value sits in the first two bytes of the value field.
    result.before = block->u16(entry->value());
    if (result.before == 1) {
        result.change = OrientationChange::already_upright;
        return result;
    }
    // A stored 6 stays in before while the block now holds 1, so a second call reports
    // already_upright.
    block->put_u16(entry->value(), 1);
    result.change = OrientationChange::set_upright;
    return result;
}
