// --upright: the Orientation tag of an Exif block set to 1 (rows top to
// bottom, columns left to right), for pixels already turned the way they
// are meant to be seen, so viewers do not turn them a second time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum class OrientationChange {
    set_upright,      // the tag held another value, now 1
    already_upright,  // the tag held 1
    no_tag,           // IFD0 holds no Orientation entry
    unusable_tag,     // an Orientation entry that is not one SHORT
    unreadable,       // no TIFF header, or IFD0 outside the block
};

struct OrientationResult {
    OrientationChange change = OrientationChange::unreadable;
    unsigned before = 0;  // the tag's value before, when it was one SHORT
};

// payload is an APP1 Exif payload: "Exif\0\0", then a TIFF header ("II" or
// "MM", 42, the offset of IFD0 from the header). Sets the value of IFD0's
// Orientation entry (tag 0x0112, type SHORT, count 1) to 1, in the block's
// byte order, and changes no other byte; a block it cannot follow that far,
// or whose IFD0 runs past its end, is left as it was.
OrientationResult set_orientation_upright(std::span<uint8_t> payload);
