#include "driver/extra_markers.h"

void insert_extra_markers(j_compress_ptr, const ConversionOptions&) {}
