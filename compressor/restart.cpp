#include "compressor/restart.h"

void apply_restart_setting(j_compress_ptr, const ConversionOptions&) {}
