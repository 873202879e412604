#include "compressor/chroma_sampling.h"

#include <algorithm>

namespace {

// At most this many 16x16 blocks are looked at, spread evenly over the
// rows (every one of a 512x512 picture's): enough for a stable share, a
// small fraction of one compression's work on a large image.
constexpr size_t kMostBlocks = 1024;

// A block has a colour edge when what halving loses in it is above this,
// in root mean square levels of Cb and Cr together (8-bit scale), and the
// edge is a hard one between flat colours when at least half the block's
// 2x2 groups of pixels are each of one exact colour. Drawn pictures have
// such blocks; photographs have colour edges too (in the set measured, up
// to 15% of their blocks), but never with flat colour on either side of
// them: their grain and blur leave no two neighbours alike.
constexpr double kEdgeLoss = 6.0;

// The share of hard colour-edge blocks from which keeping the chroma whole
// pays. Measured at equal butteraugli distance: whole chroma costs
// photographs 18% to 34% more bytes, and saves a chart, a screenshot, a
// logo and an illustration (1% to 14% of such blocks) so much that 4:2:0
// never reaches their distance at any quality; a drawing whose only colour
// is a thin red line (under 1%) would gain 3%, and stays halved.
constexpr double kWholeFrom = 0.01;

// Cb and Cr of a pixel, as libjpeg converts them (without the offset of
// 128, which cancels out).
void chroma(const unsigned char* p, double* cb, double* cr)
{
    const double r = p[0], g = p[1], b = p[2];
    *cb = -0.168735892 * r - 0.331264108 * g + 0.5 * b;
    *cr = 0.5 * r - 0.418687589 * g - 0.081312411 * b;
}

// Whether the 16x16 block whose top left is (x0, y0), both even, has a
// hard colour edge; the block may be cut by the image's edge. The flat
// groups are counted first: a photograph's block has few, and is done with
// before any chroma is worked out.
bool hard_colour_edge(const unsigned char* rows, size_t width, size_t row_count, size_t x0, size_t y0)
{
    const size_t x1 = std::min(width, x0 + 16) & ~size_t{1}, y1 = std::min(row_count, y0 + 16) & ~size_t{1};
    size_t groups = 0, uniform = 0;
    for (size_t y = y0; y < y1; y += 2)
        for (size_t x = x0; x < x1; x += 2) {
            const unsigned char* top = rows + (y * width + x) * 3;
            const unsigned char* bottom = top + width * 3;
            uniform += std::equal(top, top + 3, top + 3) && std::equal(top, top + 6, bottom);
            ++groups;
        }
    if (groups == 0 || uniform * 2 < groups)
        return false;
    // A flat group loses nothing, and the loss only grows: the sum stops as
    // soon as it is over.
    const double enough = kEdgeLoss * kEdgeLoss * 4.0 * static_cast<double>(groups);
    double loss = 0;
    for (size_t y = y0; y < y1 && loss <= enough; y += 2)
        for (size_t x = x0; x < x1; x += 2) {
            const unsigned char* top = rows + (y * width + x) * 3;
            const unsigned char* bottom = top + width * 3;
            if (std::equal(top, top + 3, top + 3) && std::equal(top, top + 6, bottom))
                continue;
            const unsigned char* pixels[4] = {top, top + 3, bottom, bottom + 3};
            double cb[4], cr[4];
            for (int k = 0; k < 4; ++k)
                chroma(pixels[k], &cb[k], &cr[k]);
            const double mean_cb = (cb[0] + cb[1] + cb[2] + cb[3]) / 4, mean_cr = (cr[0] + cr[1] + cr[2] + cr[3]) / 4;
            for (int k = 0; k < 4; ++k)
                loss += (cb[k] - mean_cb) * (cb[k] - mean_cb) + (cr[k] - mean_cr) * (cr[k] - mean_cr);
        }
    return loss > enough;
}

}  // namespace

SamplingChoice choose_chroma_sampling(const unsigned char* rgb_rows, size_t width, size_t row_count)
{
    SamplingChoice choice{ChromaSampling::Halved, "photographic", 0};
    if (width < 2 || row_count < 2)
        return choice;
    const size_t across = (width + 15) / 16, down = (row_count + 15) / 16;
    const size_t blocks = across * down;
    // Every stride-th block in reading order; a stride that does not divide
    // the row of blocks, so that the sample walks across the columns.
    size_t stride = std::max<size_t>(1, blocks / kMostBlocks);
    while (stride > 1 && across % stride == 0)
        ++stride;
    size_t looked = 0, hard = 0;
    for (size_t b = 0; b < blocks; b += stride) {
        hard += hard_colour_edge(rgb_rows, width, row_count, (b % across) * 16, (b / across) * 16);
        ++looked;
    }
    choice.hard_edge_share = static_cast<double>(hard) / static_cast<double>(looked);
    if (choice.hard_edge_share >= kWholeFrom) {
        choice.sampling = ChromaSampling::Whole;
        choice.reason = "graphic";
    }
    return choice;
}

const char* chroma_sampling_name(ChromaSampling sampling)
{
    return sampling == ChromaSampling::Whole ? "4:4:4" : "4:2:0";
}
