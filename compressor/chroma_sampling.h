// --adaptive without --sample: whether an image's chroma is kept whole
// (4:4:4) or halved both ways (4:2:0), judged from its pixels before
// compression starts.
//
// Halving the chroma costs a photograph almost nothing, since its colour
// changes slowly, and saves the bytes of three chroma blocks in four; but
// where colour changes sharply (saturated strokes, coloured text, hard-edged
// shapes on flat grounds) the halved chroma bleeds over the edge at every
// quality, and no quality brings it back. The measure: on a sample of 16x16
// blocks spread over the rows given, the share of blocks where halving
// loses much (in each 2x2 group of pixels, how far Cb and Cr stray from the
// group's mean) and whose pixels are mostly flat colour, as a drawn
// picture's are and a photograph's never are.
#pragma once

#include <cstddef>

enum class ChromaSampling : unsigned char {
    Unchosen,  // no choice made: libjpeg's default (4:2:0) or what --sample says
    Halved,    // 4:2:0
    Whole,     // 4:4:4
};

struct SamplingChoice {
    ChromaSampling sampling = ChromaSampling::Unchosen;
    const char* reason = "";     // one word for --verbose: "graphic" or "photographic"
    double hard_edge_share = 0;  // of the blocks looked at, the share with hard colour edges
};

// Chooses from rows of RGB samples (3 a pixel, row after row, row_count of
// width pixels). Only the rows given are looked at: the caller hands over
// the first rows of an image too large to hold.
SamplingChoice choose_chroma_sampling(const unsigned char* rgb_rows, size_t width, size_t row_count);

// The name --verbose gives the choice: "4:4:4" or "4:2:0".
const char* chroma_sampling_name(ChromaSampling sampling);
