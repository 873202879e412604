// pnm_readpnminit and pnm_readpnmrow, the toolkit's interface by stream, over
// a PnmReader. The interface passes nothing but the FILE*, so this layer keeps
// one reader, bound by pnm_readpnminit to its stream; rows are refused for any
// other stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "toolkit/messages.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_reader.h"

namespace {

// No real row comes near this (INT_MAX pixels of 12 bytes take less); it keeps
// a nonsense request away from malloc, which a sanitizer would abort on.
constexpr uint64_t MAX_ROW_BYTES = std::min<uint64_t>(uint64_t{1} << 35, SIZE_MAX);

struct BoundReader {
    PnmReader reader;
    bool header_read = false;  // false after a header that failed half-way under a fatal hook
    std::vector<uint32_t> values;
};

BoundReader bound;

}  // namespace

void pnm_readpnminit(FILE* stream, int* width, int* height, unsigned* maxval, int* format_code)
{
    if (stream == nullptr)
        pm_error("pnm_readpnminit: no input stream");
    bound.header_read = false;
    pnm_reader_open(bound.reader, stream);
    bound.header_read = true;
    const PnmHeader& header = bound.reader.header;
    *width = header.width;
    *height = header.height;
    *maxval = header.maxval;
    *format_code = header.format;
}

void pnm_readpnmrow(FILE* stream, ToolkitPixel* row, int width, unsigned maxval, int format_code)
{
    if (stream == nullptr || stream != bound.reader.stream || !bound.header_read)
        pm_error("pnm_readpnmrow: no PNM header has been read from this stream");
    const PnmHeader& header = bound.reader.header;
    if (width != header.width || format_code != header.format) {
        pm_error("pnm_readpnmrow: width %d and format 0x%x differ from the header's %d and 0x%x", width,
                 static_cast<unsigned>(format_code), header.width, static_cast<unsigned>(header.format));
    }
    if (bound.reader.next_row >= header.height)
        pm_error("pnm_readpnmrow: all %d rows of the image have been read", header.height);

    const size_t pixels = static_cast<size_t>(width);
    const bool colour = pnm_components(format_code) == 3;
    bound.values.resize(colour ? 3 * pixels : pixels);
    // maxval is the caller's: its table is what an oversized sample would overrun.
    pnm_read_value_row(bound.reader, bound.values.data(), maxval);
    const uint32_t* v = bound.values.data();
    if (colour) {
        for (size_t x = 0; x < pixels; ++x)
            row[x] = {v[3 * x], v[3 * x + 1], v[3 * x + 2]};
    } else {
        for (size_t x = 0; x < pixels; ++x)
            row[x] = {v[x], v[x], v[x]};
    }
}

ToolkitPixel* pm_allocrow(int width, int pixel_size)
{
    if (width < 0 || pixel_size <= 0)
        pm_error("cannot allocate a row of %d pixels of %d bytes", width, pixel_size);
    uint64_t bytes = uint64_t(width) * uint64_t(pixel_size);  // both below 2^31: no overflow
    if (bytes > MAX_ROW_BYTES)
        pm_error("a row of %d pixels of %d bytes is too large to allocate", width, pixel_size);
    void* row = std::malloc(std::max<size_t>(bytes, 1));
    if (!row)
        pm_error("out of memory allocating a row of %d pixels of %d bytes", width, pixel_size);
    return static_cast<ToolkitPixel*>(row);
}

void pm_freerow(ToolkitPixel* row)
{
    std::free(row);
}
