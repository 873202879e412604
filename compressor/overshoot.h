// Overshoot at the ends of the sample range, for --adaptive.
//
// A decoder clamps every sample it reconstructs to 0..255, so in a block
// that touches an end of the range, the samples at that end stand for any
// value beyond it: a sample at 255 is decoded as 255 whether it was coded
// as 255 or 270. A sharp edge against white or black, coded as it stands,
// rings once quantized: the decoded samples swing below 255 on the white
// side, and the coefficients that would hold them level cost bytes. Let the
// samples at the end take the values the quantized block gives them where
// those lie beyond the end: the decoder's clamp then takes the overshoot
// away, the block needs no coefficients to fight it, and the ringing left
// on the saturated side is what dips inside the range.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>  // DCTSIZE2

// samples: a block's level-shifted samples (sample - 128, so -128..127),
// row by row. A few times over: the block is transformed, quantized by
// steps (reciprocal[k] = 1 / step k, natural order; an AC coefficient below
// dead_zone steps becomes zero, the others round to nearest) and brought
// back, and each sample that was at 127 takes the value brought back,
// limited to 127 .. 127 + limit, and each at -128 likewise below; the
// others stay as they are. limit is the smaller of twice the DC step (the
// coarser the DC, the more overshoot it takes to matter) and a fixed most.
// A block with no sample at an end, or all at one end, stays as it is.
// Returns whether a sample changed.
bool spread_overshoot(float samples[DCTSIZE2], const float reciprocal[DCTSIZE2], float dead_zone);

// The inverse of accurate_forward_dct: samples from orthonormal
// coefficients, both in natural order.
void inverse_dct(const float coefficients[DCTSIZE2], float samples[DCTSIZE2]);
