// --upright in the XMP packet: the TIFF namespace's Orientation property,
// which XMP readers take as the Exif tag's twin, set to 1 where the packet
// gives it as a number, in either of the forms XMP writers use:
//
//   attribute   tiff:Orientation="6"   (or '6', spaces around = allowed)
//   element     <tiff:Orientation>6</tiff:Orientation>
//
// Only the digits change, to the one digit 1, so the packet never grows
// (an APP1 segment holds no more than it did). A property under another
// prefix than "tiff", or whose value is not digits, is left as it is.
#pragma once

#include <cstdint>
#include <vector>

// payload is the XMP APP1 payload, its identifier first. Returns how many
// values it set to 1 (those that were 1 already included).
unsigned set_xmp_orientation_upright(std::vector<uint8_t>& payload);
