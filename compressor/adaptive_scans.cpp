/*
 * Builds the whole script in a local array and attaches it to the compressor only once every entry
 * is filled.
 */
#include "compressor/adaptive_scans.h"

#include "compressor/guarded_calls.h"

void use_adaptive_scans(j_compress_ptr compressor)
{
    const int components = compressor->num_components;  // at most MAX_COMPS_IN_SCAN for a YCbCr or grey frame
    const int count = 1 + components;
    jpeg_scan_info* scans = nullptr;
    // alloc_small reports failure through error_exit instead of returning null, so scans is valid
    // after this call.
    jpeg_guarded(compressor, [&] {
        scans = static_cast<jpeg_scan_info*>((*compressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT,
            sizeof(jpeg_scan_info) * static_cast<size_t>(count)));
    });
    scans[0].comps_in_scan = components;
    for (int c = 0; c < components; ++c)
        scans[0].component_index[c] = c;
    scans[0].Ss = scans[0].Se = scans[0].Ah = scans[0].Al = 0;
    for (int c = 0; c < components; ++c) {
        jpeg_scan_info& scan = scans[1 + c];
        // Progressive JPEG lets components share a scan only for DC, so each AC scan names one.
        scan.comps_in_scan = 1;
        scan.component_index[0] = c;
        scan.Ss = 1;
        scan.Se = DCTSIZE2 - 1;
        scan.Ah = scan.Al = 0;
    }
    compressor->scan_info = scans;
    compressor->num_scans = count;
}
