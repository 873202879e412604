// How much of an image repeats itself block for block. JPEG sizes dip as
// the quality rises where many blocks are alike: they all change their
// codes at the same qualities, where a photograph's blocks each change at
// their own and the dips average out. --size allows for deeper dips in such
// an image.
#pragma once

#include <cstddef>
#include <vector>

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

// The share of the image's whole 8 x 8 blocks, not counting blocks of one
// flat colour, that are byte for byte the same as a block met before them.
// rows: the image's rows of width pixels of components samples.
double repeated_block_share(const std::vector<JSAMPROW>& rows, size_t width, size_t components);
