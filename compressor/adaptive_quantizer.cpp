#include "compressor/adaptive_quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <jpegint.h>

#include "compressor/accurate_dct.h"
#include "compressor/guarded_calls.h"
#include "compressor/slot_quality.h"

namespace {

// EXPERIMENT: tuning read from JFIFENC_TUNE while the constants are chosen.
struct Tuning {
    double la = 1, ca = 1, dcl = 1, dcc = 1, cs = 1;  // tables
    double dz0 = 0.5, dz1 = 0.5, cdz = 1.0, round = 0.5;  // dead zones
    double ms = 0, ma = 4, flat = 0, flatdz = 0.5;      // masking
    double cal50 = 1, cal95 = 1;
    double lambda = 0;
};

Tuning read_tuning()
{
    Tuning t;
    const char* text = std::getenv("JFIFENC_TUNE");
    if (!text)
        return t;
    struct Field { const char* name; double* value; };
    const Field fields[] = {{"la", &t.la}, {"ca", &t.ca}, {"dcl", &t.dcl}, {"dcc", &t.dcc}, {"cs", &t.cs},
                            {"dz0", &t.dz0}, {"dz1", &t.dz1}, {"cdz", &t.cdz}, {"round", &t.round},
                            {"ms", &t.ms}, {"ma", &t.ma}, {"flat", &t.flat}, {"flatdz", &t.flatdz},
                            {"cal50", &t.cal50}, {"cal95", &t.cal95}, {"lambda", &t.lambda}};
    const char* p = text;
    while (*p) {
        const char* eq = std::strchr(p, '=');
        if (!eq) break;
        for (const Field& f : fields)
            if (std::strlen(f.name) == size_t(eq - p) && std::strncmp(f.name, p, size_t(eq - p)) == 0)
                *f.value = std::atof(eq + 1);
        const char* comma = std::strchr(eq, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return t;
}

constexpr double kLuminance[DCTSIZE2] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};
constexpr double kChrominance[DCTSIZE2] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

void shape_table(const double base[DCTSIZE2], double alpha, double dc, double scale, double out[DCTSIZE2])
{
    double log_mean = 0;
    for (int k = 0; k < DCTSIZE2; ++k)
        log_mean += std::log(base[k]) / DCTSIZE2;
    for (int k = 0; k < DCTSIZE2; ++k)
        out[k] = std::exp(alpha * std::log(base[k]) + (1 - alpha) * log_mean) * scale;
    out[0] *= dc;
}

struct AdaptiveDct {
    jpeg_forward_dct method;  // first: libjpeg holds a pointer to this
    BlockQuantizer quantizers[NUM_QUANT_TBLS][2];  // [table][0 luma, 1 chroma]
    Tuning tuning;
};

int frequency_sum(int k) { return k / DCTSIZE + k % DCTSIZE; }

void prepare_quantizer(const JQUANT_TBL& table, const Tuning& t, bool chroma, BlockQuantizer* q)
{
    for (int k = 0; k < DCTSIZE2; ++k) {
        q->reciprocal[k] = 1.0f / static_cast<float>(table.quantval[k]);
        const double f = frequency_sum(k) / 14.0;
        q->dead_zone[k] = static_cast<float>((t.dz0 + (t.dz1 - t.dz0) * f) * (chroma ? t.cdz : 1.0));
    }
}

// Mean absolute difference between neighbouring samples of a block.
float block_activity(JSAMPARRAY rows, JDIMENSION row, JDIMENSION column)
{
    int sum = 0;
    for (int y = 0; y < DCTSIZE; ++y) {
        const JSAMPLE* line = rows[row + y] + column;
        for (int x = 0; x + 1 < DCTSIZE; ++x)
            sum += std::abs(int(line[x]) - int(line[x + 1]));
        if (y + 1 < DCTSIZE) {
            const JSAMPLE* next = rows[row + y + 1] + column;
            for (int x = 0; x < DCTSIZE; ++x)
                sum += std::abs(int(line[x]) - int(next[x]));
        }
    }
    return static_cast<float>(sum) / 112.0f;
}

void adaptive_forward_dct(j_compress_ptr cinfo, jpeg_component_info* component, JSAMPARRAY sample_data,
                          JBLOCKROW coef_blocks, JDIMENSION start_row, JDIMENSION start_col,
                          JDIMENSION num_blocks)
{
    const AdaptiveDct& self = *reinterpret_cast<const AdaptiveDct*>(cinfo->fdct);
    const Tuning& t = self.tuning;
    const bool chroma = component->component_index != 0;
    const BlockQuantizer& quantizer = self.quantizers[component->quant_tbl_no][chroma ? 1 : 0];
    const JDIMENSION blocks_across = component->width_in_blocks;
    float samples[DCTSIZE2];
    float coefficients[DCTSIZE2];
    for (JDIMENSION b = 0; b < num_blocks; ++b) {
        const JDIMENSION column = start_col + b * DCTSIZE;
        for (int y = 0; y < DCTSIZE; ++y) {
            const JSAMPLE* line = sample_data[start_row + y] + column;
            for (int x = 0; x < DCTSIZE; ++x)
                samples[y * DCTSIZE + x] = static_cast<float>(int(line[x]) - CENTERJSAMPLE);
        }
        float masking = 1.0f;
        if (t.ms != 0 || t.flat != 0) {
            const JDIMENSION block = column / DCTSIZE;
            float activity = block_activity(sample_data, start_row, column);
            if (block > 0)
                activity = std::min(activity, block_activity(sample_data, start_row, column - DCTSIZE));
            if (block + 1 < blocks_across)
                activity = std::min(activity, block_activity(sample_data, start_row, column + DCTSIZE));
            if (t.flat != 0 && activity < t.flat)
                masking = -1.0f;  // flat: low frequencies kept
            else
                masking = static_cast<float>(1.0 + t.ms * std::min(1.0, activity / t.ma));
        }
        accurate_forward_dct(samples, coefficients);
        BlockQuantizer local = quantizer;
        if (masking < 0) {
            for (int k = 1; k < DCTSIZE2; ++k)
                if (frequency_sum(k) <= 2)
                    local.dead_zone[k] = static_cast<float>(t.flatdz);
            masking = 1.0f;
        }
        if (t.lambda > 0)
            trellis_quantize_block(coefficients, local, static_cast<float>(t.lambda) * masking, coef_blocks[b]);
        else
            quantize_block(coefficients, local, masking, coef_blocks[b]);
    }
}

void adaptive_start_pass(j_compress_ptr) {}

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
    for (int run = 0; run < 16; ++run)
        for (int size = 0; size <= 10; ++size)
            q->ac_bits[run][size] = length[(run << 4) | size] + static_cast<float>(size);
    q->end_of_block_bits = length[0x00];
    q->zero_run_bits = length[0xF0];
}

}  // namespace

void quantize_block(const float coefficients[DCTSIZE2], const BlockQuantizer& quantizer, float masking,
                    JCOEF output[DCTSIZE2])
{
    for (int k = 0; k < DCTSIZE2; ++k) {
        const float steps = coefficients[k] * quantizer.reciprocal[k];
        const float size = std::fabs(steps);
        if (k != 0 && size < quantizer.dead_zone[k] * masking) {
            output[k] = 0;
            continue;
        }
        const float rounded = std::floor(size + 0.5f);
        output[k] = static_cast<JCOEF>(steps < 0 ? -rounded : rounded);
    }
}

void trellis_quantize_block(const float coefficients[DCTSIZE2], const BlockQuantizer& quantizer, float lambda,
                            JCOEF output[DCTSIZE2])
{
    const float dc = coefficients[0] * quantizer.reciprocal[0];
    const float dc_rounded = std::floor(std::fabs(dc) + 0.5f);
    output[0] = static_cast<JCOEF>(dc < 0 ? -dc_rounded : dc_rounded);

    // Zigzag position i: its coefficient in steps, the error of coding it as
    // zero, and the errors of zero at positions 1..i together.
    float steps[DCTSIZE2];
    float zero_error[DCTSIZE2];
    zero_error[0] = 0.0f;
    for (int i = 1; i < DCTSIZE2; ++i) {
        const int k = jpeg_natural_order[i];
        steps[i] = coefficients[k] * quantizer.reciprocal[k];
        zero_error[i] = zero_error[i - 1] + steps[i] * steps[i];
    }
    // cost[i]: the least error plus lambda bits of positions 1..i with a
    // nonzero value at i (position 0: nothing coded yet); from[i] the
    // previous nonzero position on that path, value[i] its value. Only
    // positions whose coefficient rounds to nonzero can end such a path:
    // they are listed in candidates.
    float cost[DCTSIZE2];
    int from[DCTSIZE2];
    int value[DCTSIZE2];
    int candidates[DCTSIZE2];
    int candidate_count = 1;
    candidates[0] = 0;
    cost[0] = 0.0f;
    for (int i = 1; i < DCTSIZE2; ++i) {
        cost[i] = INFINITY;
        const float size = std::fabs(steps[i]);
        const int nearest = static_cast<int>(size + 0.5f);
        if (nearest == 0)
            continue;
        for (int candidate = nearest; candidate >= std::max(1, nearest - 1); --candidate) {
            const int bits_size = std::min(magnitude_size(candidate), 10);
            const float error = (size - candidate) * (size - candidate);
            for (int n = 0; n < candidate_count; ++n) {
                const int j = candidates[n];
                const int run = i - j - 1;
                const float bits = quantizer.ac_bits[run % 16][bits_size] + (run / 16) * quantizer.zero_run_bits;
                const float total = cost[j] + (zero_error[i - 1] - zero_error[j]) + error + lambda * bits;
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
    float best = zero_error[DCTSIZE2 - 1] + lambda * quantizer.end_of_block_bits;
    for (int n = 1; n < candidate_count; ++n) {
        const int i = candidates[n];
        const float total = cost[i] + (zero_error[DCTSIZE2 - 1] - zero_error[i]) +
                            (i < DCTSIZE2 - 1 ? lambda * quantizer.end_of_block_bits : 0.0f);
        if (total <= best) {
            best = total;
            last = i;
        }
    }
    for (int i = 1; i < DCTSIZE2; ++i)
        output[jpeg_natural_order[i]] = 0;
    for (int i = last; i > 0; i = from[i]) {
        const int k = jpeg_natural_order[i];
        output[k] = static_cast<JCOEF>(steps[i] < 0 ? -value[i] : value[i]);
    }
}

void use_adaptive_tables(j_compress_ptr compressor, const ConversionOptions& options)
{
    const Tuning t = read_tuning();
    for (int slot = 0; slot < 2; ++slot) {
        const int given = quality_of_slot(options, slot);
        const int quality = given == -1 ? 75 : given;
        const double scale = jpeg_quality_scaling(quality) / 100.0;
        const double position = std::clamp((quality - 50) / 45.0, 0.0, 1.0);
        const double calibration = std::exp(std::log(t.cal50) * (1 - position) + std::log(t.cal95) * position);
        double shaped[DCTSIZE2];
        if (slot == 0)
            shape_table(kLuminance, t.la, t.dcl, 1.0, shaped);
        else
            shape_table(kChrominance, t.ca, t.dcc, t.cs, shaped);
        unsigned int table[DCTSIZE2];
        const long limit = options.force_baseline ? 255 : 32767;
        for (int k = 0; k < DCTSIZE2; ++k)
            table[k] = static_cast<unsigned int>(std::clamp(std::lround(shaped[k] * scale * calibration), 1L, limit));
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
    self->tuning = read_tuning();
    for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot) {
        const JQUANT_TBL* table = compressor->quant_tbl_ptrs[slot];
        if (!table)
            continue;
        prepare_quantizer(*table, self->tuning, false, &self->quantizers[slot][0]);
        prepare_quantizer(*table, self->tuning, true, &self->quantizers[slot][1]);
        fill_bit_costs(compressor->ac_huff_tbl_ptrs[0], &self->quantizers[slot][0]);
        fill_bit_costs(compressor->ac_huff_tbl_ptrs[1] ? compressor->ac_huff_tbl_ptrs[1]
                                                       : compressor->ac_huff_tbl_ptrs[0],
                       &self->quantizers[slot][1]);
    }
    compressor->fdct = &self->method;
}

void copy_adaptive_quantizer(j_compress_ptr image, j_compress_ptr band)
{
    if (image->fdct && image->fdct->forward_DCT == adaptive_forward_dct)
        install_adaptive_quantizer(band);
}
