#include "compressor/restart.h"

// libjpeg lets restart_in_rows win over restart_interval (it recomputes the
// interval from the rows for every scan), so each kind clears the other field.
void apply_restart_setting(j_compress_ptr compressor, const ConversionOptions& options)
{
    switch (options.restart_kind) {
    case RESTART_IN_ROWS:
        compressor->restart_in_rows = static_cast<int>(options.restart_count);
        compressor->restart_interval = 0;
        break;
    case RESTART_IN_BLOCKS:
        compressor->restart_interval = options.restart_count;
        compressor->restart_in_rows = 0;
        break;
    default:
        break;  // not given: libjpeg's defaults stay
    }
}
