// The quality table's pictures: photographs from Debian's mate-backgrounds,
// reduced, and artwork drawn here. Every one is the same on every run and
// every machine that has the package.
#pragma once

#include <string>
#include <vector>

#include "bench_images.h"

struct SetPicture {
    std::string name;    // file stem in the cache, and row label
    std::string source;  // where it comes from, for the output
    Picture picture;     // 8-bit RGB, or grey
};

// The photographs of the set (only those of the quick set when quick).
// Each missing file is named in *missing (the package not installed) and
// left out.
std::vector<SetPicture> set_photographs(bool quick, std::vector<std::string>* missing);

// The artwork of the set (only the first piece when quick).
std::vector<SetPicture> set_artwork(bool quick);

// The mean of each factor x factor square of pixels (a box filter, which
// also averages away a photograph's own 8x8 compression artefacts); rows
// and columns left over at the right and bottom are dropped.
Picture box_reduced(const Picture& picture, int factor);
