// The row readers of each PNM format, behind pnm_read_sample_row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/pnm.h"
#include "toolkit/pnm_reader.h"

// Plain numbers stop growing here: it exceeds every maxval, so a number of any
// length is reported instead of wrapped.
constexpr uint32_t PLAIN_SATURATED = PNM_MAX_MAXVAL + 1;

// The first sample of a row above the limit. The row is read on after it,
// since bad data or the end of the data later in the row is reported first.
struct OverLimit {
    size_t index = SIZE_MAX;  // counting samples, not pixels
    uint32_t value = 0;

    [[gnu::noinline, gnu::cold]] void note(size_t at, uint32_t v)
    {
        if (index == SIZE_MAX) {
            index = at;
            value = v;
        }
    }
};

// Fills reader.table, path and the bitmap table for the header's maxval:
// every sample v is brought to round(v * 255 / maxval).
void pnm_reader_build_rescale(PnmReader& reader);

// Samples through reader.table, checked against the header's maxval; the
// raw reader may return the row in place in the input buffer.
const unsigned char* read_raw_sample_row(PnmReader& reader, unsigned char* out, OverLimit& over);
void read_plain_sample_row(PnmReader& reader, unsigned char* out, OverLimit& over);
// PAM with alpha: each pixel over reader.background, then through reader.table.
void read_alpha_sample_row(PnmReader& reader, unsigned char* out, OverLimit& over);

