// The one way rows reach libjpeg, whether they are read on the calling
// thread, come from a reading thread, or make up a band.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE
#include <new>

#include <jpeglib.h>

#include "compressor/guarded_calls.h"
#include "toolkit/failure.h"
#include "toolkit/messages.h"
#include "toolkit/pnm_reader.h"

// Rows a source hands over; none when it stopped at its next row, and why.
struct RowRun {
    JSAMPROW* rows = nullptr;
    JDIMENSION count = 0;
    const PnmFault* fault = nullptr;  // met reading the next row
    bool out_of_memory = false;       // reading the next row ran out of memory
};

// Hands count rows to libjpeg, taken from next_rows(wanted), which gives
// from 1 to wanted rows or none. With libjpeg's trace above 1 a row at a
// time between "Converting Row N..." and "Done.", and what stopped the
// source is told after its row's first line, as a run row by row meets it.
template <typename NextRows>
void write_rows_from(j_compress_ptr compressor, JDIMENSION count, NextRows&& next_rows)
{
    const bool traced = compressor->err->trace_level > 1;
    for (JDIMENSION left = count; left > 0;) {
        const RowRun run = next_rows(traced ? 1 : left);
        if (traced)
            pm_message("Converting Row %u...", compressor->next_scanline);
        if (run.count == 0) {
            if (run.out_of_memory)
                throw std::bad_alloc();
            pm_fail(*run.fault);
        }
        // Our destinations never suspend: libjpeg takes every row it is given.
        jpeg_guarded(compressor, [&] { jpeg_write_scanlines(compressor, run.rows, run.count); });
        left -= run.count;
        if (traced)
            pm_message("Done.");
    }
}

// Rows already in memory, one after another.
inline void write_rows(j_compress_ptr compressor, JSAMPROW* rows, JDIMENSION count)
{
    write_rows_from(compressor, count, [&rows](JDIMENSION wanted) {
        const RowRun run{rows, wanted};
        rows += wanted;
        return run;
    });
}
