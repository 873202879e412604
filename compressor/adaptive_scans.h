// The scan script of --adaptive --progressive, when no --scans file is
// given: the DC of every component in one scan, then each component's AC
// coefficients 1-63 in one scan of its own (four scans in colour, two in
// grey).
//
// libjpeg's own progressive script splits the AC coefficients into
// spectral bands and successive-approximation passes; on --adaptive's
// sparse blocks each extra scan costs more (its headers, its own optimized
// Huffman tables, end-of-band runs) than it saves. Measured on the quality
// table's fifteen pictures and two small crops at qualities 30 to 95,
// against the same coefficients in one sequential scan: libjpeg's script
// 4.7% larger on average and up to 72% on a 40x30 picture, this one 1.5%
// smaller on average, at most 18% larger (the same 40x30 picture, where
// the headers of four scans outweigh the data). A variant with the
// luminance's lowest bit in a scan of its own came out 1% larger than this.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

// After the colour space and the sampling are set: the compressor's scan
// script becomes this one, in its permanent memory.
void use_adaptive_scans(j_compress_ptr compressor);
