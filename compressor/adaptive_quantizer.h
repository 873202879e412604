// --adaptive: quantization shaped for vision. libjpeg keeps colour
// conversion, downsampling, entropy coding and markers; this replaces its
// forward DCT and quantization, so what it writes is a standard JPEG whose
// coefficients were chosen block by block: an accurate DCT, tables shaped
// for the eye, and small coefficients let go where an error would hide.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include "compressor/conversion_options.h"

// Before jpeg_start_compress, after jpeg_set_quality: the tables of slots 0
// and 1 become the adaptive luminance and chrominance tables at each slot's
// quality (a --quality list scales each slot by its own number), the
// chrominance table coarser where the chroma was chosen whole
// (options.chroma_sampling). A --qtables file loaded afterwards replaces
// them, as it replaces libjpeg's.
void use_adaptive_tables(j_compress_ptr compressor, const ConversionOptions& options);

// After jpeg_start_compress: the compressor's forward DCT becomes the
// adaptive one, reading the tables the compressor holds (they are fixed
// once compression starts). Its state lives in the compressor's own memory.
void install_adaptive_quantizer(j_compress_ptr compressor);

// The decisions for one block, apart from any compressor, for tests.
struct BlockQuantizer {
    float reciprocal[DCTSIZE2];  // 1 / table entry, natural order
    float dead_zone[DCTSIZE2];   // below this many steps an AC coefficient becomes 0
    // What an AC coefficient costs to code, in bits, from the Huffman table
    // the component would use without optimization: [zeros before it][its
    // size], the codes for runs of 16 zeros and the size's extra bits
    // included; and what the end of a block costs.
    float run_bits[DCTSIZE2][11];
    float end_of_block_bits;
};

// Quantizes coefficients (accurate_forward_dct's scale) by the quantizer's
// steps. The DC coefficient is rounded to nearest, halves away from zero as
// libjpeg rounds, so a flat block keeps its mean. Each AC coefficient below
// its dead zone becomes zero; the others, in zigzag order, take the value
// rounded to nearest, one step nearer zero (from a power of two, where that
// saves a bit), or zero, whichever set minimizes the squared error in steps
// plus lambda times the bits the values and their runs of zeros cost.
// lambda 0 with dead zones of 0.5 is libjpeg's rounding.
void trellis_quantize_block(const float coefficients[DCTSIZE2], const BlockQuantizer& quantizer,
                            float lambda, JCOEF output[DCTSIZE2]);
