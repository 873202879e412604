// Reading an image through the reader's 8-bit sample rows, the rows the
// converter hands to libjpeg, and what those rows must hold.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// round(v * 255 / maxval) for every v up to maxval, computed here from the
// formula, independently of the converter.
std::vector<unsigned char> model_rescale_table(unsigned maxval);

// Each of values (0..maxval; for bitmaps 0 is black) brought to 8 bits.
std::vector<unsigned char> model_samples(const std::vector<unsigned>& values, unsigned maxval);

// Every row of the image in stream (or in bytes) through pnm_read_sample_row,
// each into a buffer with spare bytes after it that must come back untouched
// (a test failure otherwise). A fault ends the process with the message the
// program prints, as the program does.
std::vector<unsigned char> read_sample_rows(FILE* stream);
std::vector<unsigned char> read_sample_rows(const std::string& bytes);
