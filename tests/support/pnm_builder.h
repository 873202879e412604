// Small test images and the PNM bytes that carry them.
#pragma once

#include <string>
#include <vector>

#include "support/reference_encoder.h"

// Intensities: 0 is black, maxval full. Bitmaps have maxval 1 and one channel.
struct TestImage {
    int width = 0, height = 0, channels = 0;
    unsigned maxval = 0;
    std::vector<unsigned> samples;  // row by row, channels interleaved
};

// An image whose samples differ from pixel to pixel and from row to row, so a
// flipped, shifted or padded row shows in the output.
TestImage patterned_image(int width, int height, int channels, unsigned maxval);

// Every sample independent of its neighbours (a fixed pseudo-random sequence
// from seed): the JPEG is about as large as the image, so partial output of a
// run that fails late is large, and a block compressed from the wrong rows
// or in the wrong place changes many bytes.
TestImage noise_image(int width, int height, int channels, unsigned maxval, unsigned seed = 1);

// Samples per pixel of format magic ('1'..'6'): 3 for pixmaps, else 1.
int pnm_channels(char magic);

// The image in format magic ('1'..'6'). Bitmap bits are written as the format
// wants them: 1 for black.
std::string to_pnm(const TestImage& image, char magic);

// A small patterned image in format magic (maxval 1 for bitmaps).
std::string pnm_image(char magic, int width = 5, int height = 3, unsigned maxval = 255);

// What the converter must hand to libjpeg: every sample brought to 0..255 by
// rounding to nearest, computed here independently of the converter.
ReferenceImage rescaled_to_8_bits(const TestImage& image);

// The image as PAM: a header of WIDTH, HEIGHT, DEPTH (image.channels, alpha
// included), MAXVAL and, unless tuple_type is empty, TUPLTYPE; then the
// samples as bytes, two big-endian ones above maxval 255.
std::string to_pam(const TestImage& image, const std::string& tuple_type);

// An 8-bit colour, the test's own, for what transparent pixels go over.
struct TestColour {
    unsigned red = 255, green = 255, blue = 255;
};

// An image with alpha (2 or 4 channels, alpha last) composited over colour at
// its own maxval: the background channel c scaled as round(c * maxval / 255)
// (grey images take the colour's grey, round(0.299 r + 0.587 g + 0.114 b)),
// then round((v * a + b * (maxval - a)) / maxval), halves up. Computed here
// from those formulas, independently of the converter.
TestImage composited(const TestImage& with_alpha, const TestColour& colour);
