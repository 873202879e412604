#include "compressor/adaptive_quantizer.h"

#include <algorithm>
#include <cmath>
#include <jpegint.h>

#include "compressor/accurate_dct.h"
#include "compressor/guarded_calls.h"
#include "compressor/overshoot.h"
#include "compressor/slot_quality.h"

namespace {

// The tables at quality 50, scaled by libjpeg's quality scaling as its own
// are. Made from the example tables of the JPEG standard, each brought 40%
// (luminance) or 30% (chrominance) of the way, in logarithm, to the
// geometric mean of its entries, the DC steps made finer (0.6 and 0.7 of
// that) and the chrominance 0.8 finer overall. Measured on photographs
// with butteraugli and SSIMULACRA, at equal distance: the flatter
// luminance table about 5% fewer bytes, the chrominance and DC changes
// about 2% more; the example tables' steep high frequencies cost more
// bytes than what they save is worth to the eye.
constexpr double kLuminance[DCTSIZE2] = {
    14.6, 19.4, 18.3, 24.3, 30.9, 42.0, 48.6, 54.1,  //
    20.4, 20.4, 22.4, 26.9, 32.5, 52.5, 53.6, 50.9,  //
    22.4, 21.4, 24.3, 30.9, 42.0, 52.0, 58.3, 51.4,  //
    22.4, 25.2, 29.4, 34.7, 48.6, 67.0, 63.7, 54.7,  //
    26.0, 29.4, 40.1, 51.4, 57.8, 76.7, 74.1, 62.3,  //
    30.9, 38.8, 50.9, 55.7, 64.2, 74.6, 78.4, 69.3,  //
    47.5, 55.7, 62.7, 67.0, 74.1, 81.7, 81.2, 73.3,  //
    59.8, 69.3, 70.6, 72.0, 78.0, 72.8, 74.1, 72.4,  //
};
constexpr double kChrominance[DCTSIZE2] = {
    15.0, 22.4, 27.4, 43.8, 73.8, 73.8, 73.8, 73.8,  //
    22.4, 24.9, 28.9, 55.6, 73.8, 73.8, 73.8, 73.8,  //
    27.4, 28.9, 49.5, 73.8, 73.8, 73.8, 73.8, 73.8,  //
    43.8, 55.6, 73.8, 73.8, 73.8, 73.8, 73.8, 73.8,  //
    73.8, 73.8, 73.8, 73.8, 73.8, 73.8, 73.8, 73.8,  //
    73.8, 73.8, 73.8, 73.8, 73.8, 73.8, 73.8, 73.8,  //
    73.8, 73.8, 73.8, 73.8, 73.8, 73.8, 73.8, 73.8,  //
    73.8, 73.8, 73.8, 73.8, 73.8, 73.8, 73.8, 73.8,  //
};

// The choices below zero coefficients that plain rounding keeps, which
// costs look; the tables are made finer to give it back, so that a quality
// keeps about the butteraugli distance of libjpeg's tables at that quality:
// by this factor at quality 50 and below, and kFinerAt95 at 95 and above,
// in between along a straight line in logarithm.
constexpr double kFinerAt50 = 0.8;
constexpr double kFinerAt95 = 0.9;

// Where --adaptive keeps the chroma whole (chroma_sampling.h), each
// chrominance block covers a quarter of the area it covers halved, and its
// steps are made this much coarser: whole chroma at the halved chroma's
// steps spends its bytes on colour detail SSIMULACRA does not reward. On
// four drawn pictures, at equal distance with the overshoot in place, 1.0
// left SSIMULACRA 1.5% worse than halved chroma and 2.5 1.8% better, for
// about the same gain on butteraugli (28-29%); 1.6, 2.0 and 3.5 fell in
// between or below.
constexpr double kWholeChromaCoarser = 2.5;

// A coefficient below this many steps becomes zero (plain rounding: 0.5).
// Worth 4-5% of the bytes at equal distance on its own.
constexpr float kDeadZone = 0.6f;

// What a bit is worth in squared steps of error when choosing a block's
// coefficients (trellis_quantize_block). 0.07 gave the most: 2% beyond the
// dead zone alone on butteraugli, nothing either way on SSIMULACRA.
constexpr float kLambda = 0.07f;

// The forward-DCT method libjpeg calls, with what it needs: a quantizer
// for each table slot and the Huffman table a component codes with (slot
// 0 for luminance, 1 for the rest, as libjpeg's defaults assign them).
struct AdaptiveDct {
    jpeg_forward_dct method;  // first: libjpeg holds a pointer to this
    BlockQuantizer quantizers[NUM_QUANT_TBLS][2];  // [quantization slot][Huffman slot]
};

void prepare_quantizer(const JQUANT_TBL& table, BlockQuantizer* q)
{
    for (int k = 0; k < DCTSIZE2; ++k) {
        q->reciprocal[k] = 1.0f / static_cast<float>(table.quantval[k]);
        q->dead_zone[k] = kDeadZone;
    }
    q->dead_zone[0] = INFINITY;  // the DC coefficient is always rounded
}

void adaptive_forward_dct(j_compress_ptr compressor, jpeg_component_info* component, JSAMPARRAY sample_data,
                          JBLOCKROW coef_blocks, JDIMENSION start_row, JDIMENSION start_col,
                          JDIMENSION num_blocks)
{
    const AdaptiveDct& self = *reinterpret_cast<const AdaptiveDct*>(compressor->fdct);
    const BlockQuantizer& quantizer = self.quantizers[component->quant_tbl_no][component->ac_tbl_no == 0 ? 0 : 1];
    float coefficients[DCTSIZE2];
    float samples[DCTSIZE2];
    for (JDIMENSION b = 0; b < num_blocks; ++b) {
        const JDIMENSION column = start_col + b * DCTSIZE;
        bool at_end = false;
        for (int y = 0; y < DCTSIZE; ++y) {
            const JSAMPLE* row = sample_data[start_row + y] + column;
            for (int x = 0; x < DCTSIZE; ++x)
                at_end |= row[x] == 0 || row[x] == MAXJSAMPLE;
        }
        bool spread = false;
        if (at_end) {
            for (int y = 0; y < DCTSIZE; ++y)
                for (int x = 0; x < DCTSIZE; ++x)
                    samples[y * DCTSIZE + x] = static_cast<float>(sample_data[start_row + y][column + x]) - 128.0f;
            spread = spread_overshoot(samples, quantizer.reciprocal, kDeadZone);
        }
        if (spread)
            accurate_forward_dct(samples, coefficients);
        else
            accurate_forward_dct(sample_data, start_row, column, coefficients);
        trellis_quantize_block(coefficients, quantizer, kLambda, coef_blocks[b]);
    }
}

// The quantizers are made when the method is installed, from tables that
// no pass changes.
void adaptive_start_pass(j_compress_ptr) {}

// How far back a coefficient's predecessor on a path is looked for: the
// last two candidates. A path that skips more of them zeros coefficients
// that were each worth keeping, which seldom pays: on the benchmark's
// pictures looking back six gave the same bytes to 0.1%, for 15% more
// instructions.
constexpr int kPredecessors = 2;

int magnitude_size(int value)
{
    int size = 0;
    for (value = std::abs(value); value != 0; value >>= 1)
        ++size;
    return size;
}

void fill_bit_costs(const JHUFF_TBL* table, BlockQuantizer* q)
{
    float length[256];
    for (float& l : length)
        l = 20.0f;  // not in the table: dearer than any code
    if (table) {
        int symbol = 0;
        for (int bits = 1; bits <= 16; ++bits)
            for (int n = 0; n < table->bits[bits] && symbol < 256; ++n)
                length[table->huffval[symbol++]] = static_cast<float>(bits);
    }
    for (int run = 0; run < DCTSIZE2; ++run)
        for (int size = 0; size <= 10; ++size)
            q->run_bits[run][size] =
                length[((run % 16) << 4) | size] + static_cast<float>(size) + (run / 16) * length[0xF0];
    q->end_of_block_bits = length[0x00];
}

}  // namespace

void trellis_quantize_block(const float coefficients[DCTSIZE2], const BlockQuantizer& quantizer, float lambda,
                            JCOEF output[DCTSIZE2])
{
    float natural_steps[DCTSIZE2];
    int candidates_found = 0;  // counted over all 64, which vectorizes: the DC's dead zone is out of reach
    for (int k = 0; k < DCTSIZE2; ++k) {
        natural_steps[k] = coefficients[k] * quantizer.reciprocal[k];
        candidates_found += std::fabs(natural_steps[k]) >= quantizer.dead_zone[k];
    }
    const bool any_candidate = candidates_found > 0;
    const float dc_rounded = std::floor(std::fabs(natural_steps[0]) + 0.5f);
    output[0] = static_cast<JCOEF>(natural_steps[0] < 0 ? -dc_rounded : dc_rounded);
    for (int k = 1; k < DCTSIZE2; ++k)
        output[k] = 0;
    if (!any_candidate)  // the common case in smooth areas: nothing to weigh
        return;

    // Zigzag position i: its coefficient in steps, and the error of coding
    // positions 1..i all as zero. Past the last candidate every position is
    // zero whatever is chosen: its error is the same on every path.
    float steps[DCTSIZE2];
    float zero_error[DCTSIZE2];
    zero_error[0] = 0.0f;
    int end = 1;  // one past the last position that may be nonzero
    for (int i = 1; i < DCTSIZE2; ++i) {
        const int k = jpeg_natural_order[i];
        steps[i] = natural_steps[k];
        zero_error[i] = zero_error[i - 1] + steps[i] * steps[i];
        if (std::fabs(steps[i]) >= quantizer.dead_zone[k])
            end = i + 1;
    }

    // cost[i]: the least error plus lambda bits of positions 1..i with a
    // nonzero value at i (position 0: nothing coded yet); from[i] the
    // previous nonzero position on that path, value[i] its value. Only
    // positions outside their dead zone can end such a path: they are
    // listed in candidates.
    float cost[DCTSIZE2];
    int from[DCTSIZE2];
    int value[DCTSIZE2];
    int candidates[DCTSIZE2];
    int candidate_count = 1;
    candidates[0] = 0;
    cost[0] = 0.0f;
    for (int i = 1; i < end; ++i) {
        const float size = std::fabs(steps[i]);
        if (size < quantizer.dead_zone[jpeg_natural_order[i]])
            continue;
        cost[i] = INFINITY;
        const int nearest = std::max(1, static_cast<int>(size + 0.5f));
        // One step nearer zero saves bits only where it takes a bit off the
        // value's size: from a power of two.
        const int lowest = (nearest & (nearest - 1)) == 0 ? std::max(1, nearest - 1) : nearest;
        for (int candidate = nearest; candidate >= lowest; --candidate) {
            const int bits_size = std::min(magnitude_size(candidate), 10);
            const float error = (size - candidate) * (size - candidate);
            for (int n = std::max(0, candidate_count - kPredecessors); n < candidate_count; ++n) {
                const int j = candidates[n];
                const int run = i - j - 1;
                const float total = cost[j] + (zero_error[i - 1] - zero_error[j]) + error +
                                    lambda * quantizer.run_bits[run][bits_size];
                if (total < cost[i]) {
                    cost[i] = total;
                    from[i] = j;
                    value[i] = candidate;
                }
            }
        }
        candidates[candidate_count++] = i;
    }
    // Where the block ends: after the last nonzero position, or nowhere. A
    // tie keeps the coefficient, so that lambda 0 rounds halves away from
    // zero as libjpeg does.
    int last = 0;
    float best = zero_error[end - 1] + lambda * quantizer.end_of_block_bits;
    for (int n = 1; n < candidate_count; ++n) {
        const int i = candidates[n];
        const float total = cost[i] + (zero_error[end - 1] - zero_error[i]) +
                            (i < DCTSIZE2 - 1 ? lambda * quantizer.end_of_block_bits : 0.0f);
        if (total <= best) {
            best = total;
            last = i;
        }
    }
    for (int i = last; i > 0; i = from[i])
        output[jpeg_natural_order[i]] = static_cast<JCOEF>(steps[i] < 0 ? -value[i] : value[i]);
}

void use_adaptive_tables(j_compress_ptr compressor, const ConversionOptions& options)
{
    const long largest = options.force_baseline ? 255 : 32767;
    for (int slot = 0; slot < 2; ++slot) {
        const int given = quality_of_slot(options, slot);
        const int quality = std::clamp(given == -1 ? 75 : given, 1, 100);
        const double along = std::clamp((quality - 50) / 45.0, 0.0, 1.0);
        const double finer = std::exp(std::log(kFinerAt50) * (1 - along) + std::log(kFinerAt95) * along);
        const bool whole = slot == 1 && options.chroma_sampling == ChromaSampling::Whole && !options.sample_spec;
        const double scale = jpeg_quality_scaling(quality) / 100.0 * finer * (whole ? kWholeChromaCoarser : 1.0);
        const double* shape = slot == 0 ? kLuminance : kChrominance;
        unsigned int table[DCTSIZE2];
        for (int k = 0; k < DCTSIZE2; ++k)
            table[k] = static_cast<unsigned int>(std::clamp(std::lround(shape[k] * scale), 1L, largest));
        jpeg_guarded(compressor, [&] { jpeg_add_quant_table(compressor, slot, table, 100, FALSE); });
    }
}

void install_adaptive_quantizer(j_compress_ptr compressor)
{
    AdaptiveDct* self = nullptr;
    jpeg_guarded(compressor, [&] {
        self = static_cast<AdaptiveDct*>((*compressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE, sizeof(AdaptiveDct)));
    });
    self->method.start_pass = adaptive_start_pass;
    self->method.forward_DCT = adaptive_forward_dct;
    // The rates come from libjpeg's standard Huffman tables, which the
    // compressor holds until its optimized ones are made at the end of the
    // pass: near enough to what a block's codes will cost.
    for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot) {
        const JQUANT_TBL* table = compressor->quant_tbl_ptrs[slot];
        if (!table)
            continue;
        for (int huffman = 0; huffman < 2; ++huffman) {
            BlockQuantizer& quantizer = self->quantizers[slot][huffman];
            prepare_quantizer(*table, &quantizer);
            const JHUFF_TBL* code = compressor->ac_huff_tbl_ptrs[huffman];
            fill_bit_costs(code ? code : compressor->ac_huff_tbl_ptrs[0], &quantizer);
        }
    }
    compressor->fdct = &self->method;
}
