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
// quality (a --quality list scales each slot by its own number). A
// --qtables file loaded afterwards replaces them, as it replaces libjpeg's.
void use_adaptive_tables(j_compress_ptr compressor, const ConversionOptions& options);

// After jpeg_start_compress: the compressor's forward DCT becomes the
// adaptive one, reading the tables the compressor holds (they are fixed
// once compression starts). Its state lives in the compressor's own memory.
void install_adaptive_quantizer(j_compress_ptr compressor);

// After a band's jpeg_start_compress: installs the adaptive quantizer when
// the image's compressor has it, so a band's blocks are quantized as the
// image's would be.
void copy_adaptive_quantizer(j_compress_ptr image, j_compress_ptr band);

// The decisions for one block, apart from any compressor, for tests.
struct BlockQuantizer {
    float reciprocal[DCTSIZE2];  // 1 / table entry, natural order
    float dead_zone[DCTSIZE2];   // below this many steps a coefficient becomes 0
    // What an AC coefficient costs to code, in bits, from the Huffman table
    // the component would use without optimization: [run][size], the size's
    // extra bits included; and the end of block and a run of 16 zeros.
    float ac_bits[16][11];
    float end_of_block_bits;
    float zero_run_bits;
};

// Quantizes coefficients (accurate_forward_dct's scale) by the quantizer's
// steps: nearest value, halves away from zero, as libjpeg rounds; an AC
// coefficient below its dead zone (in steps) becomes 0. The DC coefficient
// is always rounded to nearest, so a block keeps its mean.
void quantize_block(const float coefficients[DCTSIZE2], const BlockQuantizer& quantizer,
                    float masking, JCOEF output[DCTSIZE2]);

// The same block chosen by rate and distortion: for each AC coefficient in
// zigzag order, the value rounded to nearest, one step nearer zero, or zero,
// whichever set minimizes squared error in steps plus lambda times the bits
// the coefficients and their runs of zeros cost. lambda 0 is plain rounding.
void trellis_quantize_block(const float coefficients[DCTSIZE2], const BlockQuantizer& quantizer,
                            float lambda, JCOEF output[DCTSIZE2]);
