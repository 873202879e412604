#include "pipeline/band_compressor.h"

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
