// The forward DCT of one 8x8 block in floating point, scaled as the
// orthonormal transform is: the DC coefficient is eight times the block's
// mean, and coefficient k divided by a quantization table's entry k is what
// libjpeg rounds to get the quantized value.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>  // DCTSIZE2

// samples: the block's level-shifted samples (sample - 128), row by row;
// coefficients: natural (row-major) order. The DC coefficient is computed
// from the integer sum, so a flat block's is exact.
void accurate_forward_dct(const float samples[DCTSIZE2], float coefficients[DCTSIZE2]);

// The same for the block whose top left sample is rows[row][column], as
// libjpeg holds a component's samples.
void accurate_forward_dct(JSAMPARRAY rows, JDIMENSION row, JDIMENSION column, float coefficients[DCTSIZE2]);
