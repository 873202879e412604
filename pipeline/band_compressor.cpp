#include "pipeline/band_compressor.h"

#include <cstring>
#include <numeric>

#include "compressor/guarded_calls.h"

RestartRows restart_rows(j_compress_ptr compressor)
{
    RestartRows rows;
    rows.group_rows = static_cast<unsigned>(compressor->max_v_samp_factor * DCTSIZE);
    const unsigned per_row = compressor->MCUs_per_row;
    if (compressor->restart_interval == 0 || per_row == 0 || compressor->restart_interval % per_row != 0)
        return rows;
    // An interleaved MCU is an iMCU row high; a single component's MCU is
    // one of its blocks, which covers max_v / v blocks of image rows.
    unsigned mcu_rows = rows.group_rows;
    if (compressor->comps_in_scan == 1) {
        const int v = compressor->cur_comp_info[0]->v_samp_factor;
        if (v <= 0 || compressor->max_v_samp_factor % v != 0)
            return rows;
        mcu_rows = static_cast<unsigned>(DCTSIZE * (compressor->max_v_samp_factor / v));
    }
    rows.interval_rows = compressor->restart_interval / per_row * mcu_rows;
    return rows;
}

bool bands_can_match(j_compress_ptr compressor)
{
    return !compressor->progressive_mode && compressor->scan_info == nullptr &&
           compressor->comps_in_scan == compressor->num_components && !compressor->optimize_coding &&
           compressor->smoothing_factor == 0 && !compressor->raw_data_in && compressor->err->trace_level < 2 &&
           restart_rows(compressor).interval_rows > 0;
}

void copy_compression_setup(j_compress_ptr image, j_compress_ptr band)
{
    band->image_width = image->image_width;
    band->image_height = image->image_height;
    band->input_components = image->input_components;
    band->in_color_space = image->in_color_space;
    jpeg_guarded(band, [&] {
        jpeg_set_defaults(band);
        jpeg_set_colorspace(band, image->jpeg_color_space);
    });
    band->data_precision = image->data_precision;
    for (int ci = 0; ci < image->num_components; ++ci) {
        const jpeg_component_info& from = image->comp_info[ci];
        jpeg_component_info& to = band->comp_info[ci];
        to.component_id = from.component_id;
        to.h_samp_factor = from.h_samp_factor;
        to.v_samp_factor = from.v_samp_factor;
        to.quant_tbl_no = from.quant_tbl_no;
        to.dc_tbl_no = from.dc_tbl_no;
        to.ac_tbl_no = from.ac_tbl_no;
    }
    const auto common = reinterpret_cast<j_common_ptr>(band);
    for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot) {
        if (!image->quant_tbl_ptrs[slot]) {
            band->quant_tbl_ptrs[slot] = nullptr;
            continue;
        }
        if (!band->quant_tbl_ptrs[slot])
            jpeg_guarded(band, [&] { band->quant_tbl_ptrs[slot] = jpeg_alloc_quant_table(common); });
        std::memcpy(band->quant_tbl_ptrs[slot]->quantval, image->quant_tbl_ptrs[slot]->quantval,
                    sizeof image->quant_tbl_ptrs[slot]->quantval);
        band->quant_tbl_ptrs[slot]->sent_table = FALSE;
    }
    auto copy_huffman = [&](JHUFF_TBL* const* from, JHUFF_TBL** to) {
        for (int slot = 0; slot < NUM_HUFF_TBLS; ++slot) {
            if (!from[slot]) {
                to[slot] = nullptr;
                continue;
            }
            if (!to[slot])
                jpeg_guarded(band, [&] { to[slot] = jpeg_alloc_huff_table(common); });
            std::memcpy(to[slot]->bits, from[slot]->bits, sizeof from[slot]->bits);
            std::memcpy(to[slot]->huffval, from[slot]->huffval, sizeof from[slot]->huffval);
            to[slot]->sent_table = FALSE;
        }
    };
    copy_huffman(image->dc_huff_tbl_ptrs, band->dc_huff_tbl_ptrs);
    copy_huffman(image->ac_huff_tbl_ptrs, band->ac_huff_tbl_ptrs);
    std::memcpy(band->arith_dc_L, image->arith_dc_L, sizeof image->arith_dc_L);
    std::memcpy(band->arith_dc_U, image->arith_dc_U, sizeof image->arith_dc_U);
    std::memcpy(band->arith_ac_K, image->arith_ac_K, sizeof image->arith_ac_K);
    band->num_scans = 0;
    band->scan_info = nullptr;
    band->raw_data_in = image->raw_data_in;
    band->arith_code = image->arith_code;
    band->optimize_coding = image->optimize_coding;
    band->CCIR601_sampling = image->CCIR601_sampling;
    band->smoothing_factor = image->smoothing_factor;
    band->dct_method = image->dct_method;
    band->restart_interval = image->restart_interval;
    band->restart_in_rows = image->restart_in_rows;
    band->write_JFIF_header = FALSE;
    band->write_Adobe_marker = FALSE;
#if JPEG_LIB_VERSION >= 70
    band->scale_num = image->scale_num;
    band->scale_denom = image->scale_denom;
    band->do_fancy_downsampling = image->do_fancy_downsampling;
    std::memcpy(band->q_scale_factor, image->q_scale_factor, sizeof image->q_scale_factor);
#endif
    band->mem->max_memory_to_use = image->mem->max_memory_to_use;
}
