/*
 * Turns a sample budget into a row count, has the reader hold those rows, and chooses the chroma
 * sampling from them.
 */
#include "pipeline/chroma_look.h"

#include <algorithm>

bool chroma_sampling_wanted(const ConversionOptions& options, const PnmHeader& header)
{
    return options.adaptive && !options.sample_spec && !options.grayscale && header.components == 3;
}

SamplingChoice look_at_chroma(PnmReader& reader)
{
    const size_t row_samples = std::max<size_t>(1, reader.header.row_samples);
    // Rows of 12000 samples give 1048, or the height if smaller; a row wider than the budget still
    // gives 1.
    const int rows = static_cast<int>(
        std::clamp<size_t>(CHROMA_LOOK_SAMPLES / row_samples, 1, static_cast<size_t>(reader.header.height)));
    const int held = pnm_hold_rows(reader, rows);
    return choose_chroma_sampling(reader.held.data(), static_cast<size_t>(reader.header.width),
                                  static_cast<size_t>(held));
}
