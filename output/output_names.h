// How a converted image's JPEG is named when several are converted.
#pragma once

#include <string>
#include <string_view>

// Whether name ends in .jpg, .jpeg or .jfif (any case), after at least one
// other character: an argument that is most likely meant as an output.
bool names_a_jpeg(std::string_view name);

// The JPEG's name for input: a .pbm, .pgm, .ppm, .pnm or .pam ending (any
// case) replaced by .jpg, any other name with .jpg appended; beside the input,
// or in outdir (nullptr: beside) under the input's last component.
std::string jpeg_name_for(std::string_view input, const char* outdir);

// The same for an image found in a folder: relative is its path under the
// folder named, kept under outdir (nullptr: beside the image, relative then
// being the whole path), so that a tree is mirrored.
std::string jpeg_name_under(std::string_view relative, const char* outdir);

// Whether name (its last component) ends in .pbm, .pgm, .ppm, .pnm or .pam
// (any case) after at least one other character: what a folder's walk takes.
bool names_an_image(std::string_view name);
