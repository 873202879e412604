/*
 * Computes how many bytes libjpeg's whole-image coefficient buffer takes and which options call
 * for it, and words the two errors about it. The size and the option names travel together in one
 * WholeImageBuffer, which stays at 0 bytes with no names when no buffer is needed, so the messages
 * only make sense for a filled one.
 */
#include "compressor/whole_image_buffer.h"

#include <algorithm>

namespace {

constexpr uint64_t BYTES_PER_BLOCK = DCTSIZE2 * sizeof(JCOEF);

// Integer division makes this exact for any non-zero step: 13 with step 2 gives 14, and 14 stays
// 14.
uint64_t rounded_up(uint64_t value, uint64_t step)
{
    return (value + step - 1) / step * step;
}

}  // namespace

WholeImageBuffer whole_image_buffer(j_compress_ptr compressor, bool script_installed, const char* optimized_by)
{
    WholeImageBuffer buffer;
    // Arithmetic coding has no Huffman tables to optimize: libjpeg refuses
    // the pair with a message of its own, which stays.
    if (compressor->optimize_coding && compressor->arith_code)
        return buffer;
    // A script with a single scan doesn't count; such a file needs the buffer only for optimized
    // Huffman tables.
    const bool several_scans = compressor->scan_info && compressor->num_scans > 1;
    if (!several_scans && !compressor->optimize_coding)
        return buffer;
    if (several_scans)
        buffer.asked_by = script_installed ? "--scans" : "--progressive";
    // With both reasons present the name reads, for example, "--progressive and --optimize".
    if (compressor->optimize_coding)
        buffer.asked_by += (buffer.asked_by.empty() ? "" : " and ") + std::string(optimized_by);

    // Starting at 1 keeps the divisors below from being zero.
    int max_h = 1, max_v = 1;
    for (int ci = 0; ci < compressor->num_components; ++ci) {
        max_h = std::max(max_h, compressor->comp_info[ci].h_samp_factor);
        max_v = std::max(max_v, compressor->comp_info[ci].v_samp_factor);
    }
    for (int ci = 0; ci < compressor->num_components; ++ci) {
        const jpeg_component_info& component = compressor->comp_info[ci];
        const uint64_t h = static_cast<uint64_t>(std::max(component.h_samp_factor, 1));
        const uint64_t v = static_cast<uint64_t>(std::max(component.v_samp_factor, 1));
        // Widened to 64 bits before multiplying, so large dimensions can't wrap. At width 100 with
        // a largest factor of 2, a component with h = 2 gets (200 + 15) / 16 = 13 columns, and one
        // with h = 1 gets 7.
        const uint64_t columns = (uint64_t{compressor->image_width} * h + uint64_t(max_h) * DCTSIZE - 1) /
                                 (uint64_t(max_h) * DCTSIZE);
        const uint64_t rows = (uint64_t{compressor->image_height} * v + uint64_t(max_v) * DCTSIZE - 1) /
                              (uint64_t(max_v) * DCTSIZE);
        // The 13 columns become 14 here, since an interleaved MCU takes h by v blocks of the
        // component.
        buffer.bytes += rounded_up(columns, h) * rounded_up(rows, v) * BYTES_PER_BLOCK;
    }
    return buffer;
}

std::string whole_image_buffer_above_limit(const WholeImageBuffer& buffer, long max_memory_bytes)
{
    return "the whole-image buffer that " + buffer.asked_by + " needs takes " + std::to_string(buffer.bytes) +
           " bytes for this image, more than --maxmemory leaves it (" + std::to_string(max_memory_bytes) +
           " bytes for all of libjpeg's memory); raise --maxmemory, or leave " + buffer.asked_by + " out";
}

std::string whole_image_buffer_not_allocated(const WholeImageBuffer& buffer)
{
    return "out of memory for the whole-image buffer that " + buffer.asked_by + " needs, " +
           std::to_string(buffer.bytes) + " bytes for this image; leave " + buffer.asked_by +
           " out to compress a few rows at a time";
}
