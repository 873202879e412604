// --metadata copies a camera's Exif block onto an edited image, but two
// things in it describe the camera's picture and not the one written: the
// Exif IFD's PixelXDimension and PixelYDimension (tags 0xA002 and 0xA003),
// and the thumbnail (IFD1, linked from IFD0, and the JPEG data its
// JPEGInterchangeFormat and JPEGInterchangeFormatLength entries point to).
// refit_exif_to_image sets the first to the image written and drops the
// second, editing the bytes in place, in the block's own byte order:
//
// - each dimension entry present, one SHORT or one LONG, takes the value
//   (a SHORT too small for it becomes a LONG; its value field holds four
//   bytes either way); an entry that is absent is not added, since adding
//   one would move the Exif IFD;
// - IFD0's link to IFD1 becomes 0; IFD1's bytes stay where they are, no
//   longer reachable, except that the thumbnail data is cut from the block
//   when it ends the block exactly and nothing IFD0, the Exif, GPS and
//   Interoperability IFDs keep (their entries and the values they point
//   to) lies at or after its start.
//
// Everything is found and checked before a byte changes: a block without a
// TIFF header, a directory that runs past the block's end, an Exif IFD that
// shares bytes with the header or IFD0, a sub-IFD pointer or dimension entry
// of another type or count, or an IFD1 offset outside the block, leaves the
// whole block as it was.
#pragma once

#include <cstdint>
#include <vector>

struct ExifRefit {
    bool readable = false;  // false: nothing was changed
    bool dimensions_set = false;    // at least one of the two entries was there
    bool thumbnail_unlinked = false;
    bool thumbnail_cut = false;     // the block is shorter by the thumbnail's data
};

// payload is an APP1 Exif payload, "Exif\0\0" first.
ExifRefit refit_exif_to_image(std::vector<uint8_t>& payload, uint32_t width, uint32_t height);
