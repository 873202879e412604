// The look an --adaptive conversion takes at an image's first rows before
// its compressor is configured, to choose its chroma sampling
// (compressor/chroma_sampling.h). The rows looked at stay in the reader and
// are compressed as if read then, so the image is still read once, in
// order, and never held whole when it is large.
#pragma once

#include "compressor/chroma_sampling.h"
#include "compressor/conversion_options.h"
#include "toolkit/pnm_reader.h"

// At most this many samples are read ahead for the look: a whole image up
// to four million pixels in colour, the first rows of a larger one.
constexpr size_t CHROMA_LOOK_SAMPLES = size_t{12} << 20;

// Whether the conversion chooses: --adaptive on a colour image kept in
// colour, without --sample.
bool chroma_sampling_wanted(const ConversionOptions& options, const PnmHeader& header);

// Holds the first rows (at most CHROMA_LOOK_SAMPLES samples) in the reader
// and chooses from them. A fault in those rows is kept for its row; the
// rows before it are looked at.
SamplingChoice look_at_chroma(PnmReader& reader);
