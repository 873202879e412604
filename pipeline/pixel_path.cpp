/*
 * Passes the remaining rows to libjpeg, from a reading thread if one is wanted and starts,
 * otherwise one at a time on the calling thread.
 */
#include "pipeline/pixel_path.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "compressor/guarded_calls.h"
#include "pipeline/read_ahead.h"
#include "pipeline/row_loop.h"

namespace {

void write_rows_here(j_compress_ptr compressor, PnmReader& reader)
{
    JSAMPARRAY buffer = nullptr;
    // alloc_sarray reports failure through libjpeg's error handler, so it needs the guard;
    // JPOOL_IMAGE memory is released with the image, so nothing frees it here.
    jpeg_guarded(compressor, [&] {
        buffer = (*compressor->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE,
                                                  static_cast<JDIMENSION>(reader.header.row_samples), 1);
    });
    // Declared outside the lambda because the RowRun it returns only points at row and fault,
    // which are read after it returns.
    JSAMPROW row = nullptr;
    PnmFault fault;
    write_rows_from(compressor, compressor->image_height - compressor->next_scanline, [&](JDIMENSION) {
        RowRun run;
        try {
            // libjpeg only reads the row, which may lie in the reader's buffer.
            row = const_cast<JSAMPROW>(pnm_read_sample_row(reader, buffer[0], &fault));
        } catch (const std::bad_alloc&) {
            run.out_of_memory = true;  // told after the row's trace line
            return run;
        }
        if (row) {
            run.rows = &row;
            run.count = 1;
        } else {
            run.fault = &fault;
        }
        return run;
    });
}

}  // namespace

void write_image_rows(j_compress_ptr compressor, PnmReader& reader, bool read_ahead)
{
    // On false no row has been read yet, so this thread can start from the same row.
    if (!read_ahead || !write_rows_read_ahead(compressor, reader))
        write_rows_here(compressor, reader);
}
