// The options record: what the command line asked for, shared by the driver
// that fills it and the compressor set-up that applies it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "compressor/chroma_sampling.h"
#include "toolkit/pnm_reader.h"

// What the run read, once, of the files the options name: set up by the
// driver before the first image (setup.h, markers/extra_markers.h).
struct ParameterFiles;
struct MarkerFiles;
struct ImageMetadata;

// restart_kind values
constexpr int RESTART_IN_BLOCKS = 0;  // a number with "b"/"B": MCU blocks
constexpr int RESTART_IN_ROWS = 1;    // a plain number: MCU rows
constexpr int RESTART_NOT_GIVEN = 2;

// How every image of the run is compressed and what goes beside it: one
// record for the whole process (which images, and where their JPEGs go, are
// the command line's: RunRequest). Text fields point into the argument
// vector and stay valid until the process ends; nullptr means the option
// was not given.
struct ConversionOptions {
    int verbose = 0;
    int quality = -1;  // -1: not given; the first number of a --quality list
    // Set by a --quality list of two or more numbers only: the quality of each
    // quantization slot, the last number repeated. All -1 otherwise, and
    // quality then serves every slot.
    int slot_quality[NUM_QUANT_TBLS] = {-1, -1, -1, -1};
    int force_baseline = 0;
    int progressive = 0;
    int arithmetic = 0;
    J_DCT_METHOD dct_method = JDCT_ISLOW;
    int grayscale = 0;
    long max_memory_bytes = -1;  // -1: libjpeg's own limit
    int trace_level = 0;
    const char* slot_spec = nullptr;
    const char* quant_table_path = nullptr;
    const char* sample_spec = nullptr;
    const char* scan_script_path = nullptr;
    int smoothing = -1;  // -1: not given
    int optimize = 0;
    // --adaptive: jfifenc's own DCT and quantization (adaptive_quantizer.h),
    // Huffman tables optimized.
    int adaptive = 0;
    bool dct_ignored = false;  // --dct was given with --adaptive: said once, and the status is 2
    // --adaptive without --sample: the chroma sampling chosen for the image
    // from its pixels (chroma_sampling.h), set by the conversion on its own
    // copy of the options before the image's compressor is configured.
    ChromaSampling chroma_sampling = ChromaSampling::Unchosen;
    unsigned restart_count = 0;  // 0..65535, meaningful unless restart_kind is RESTART_NOT_GIVEN
    int restart_kind = RESTART_NOT_GIVEN;
    const char* comment = nullptr;
    const char* exif_path = nullptr;
    const char* icc_path = nullptr;
    const char* xmp_path = nullptr;
    const char* metadata_path = nullptr;  // a JPEG whose Exif, ICC profile and XMP are copied, or a folder of them
    int upright = 0;  // --upright: the Exif block written says Orientation 1
    int progress = 0;
    // --size: the most bytes the JPEG may take, its quality chosen to fit; 0: not given.
    uint64_t size_limit = 0;
    PnmBackground background;  // what transparent pixels are composited over (--background; white)
    // The content of the files named above, read once for the whole run and
    // only read since, or nullptr: each conversion then reads the files
    // itself where it uses them (a conversion made alone, in a test).
    const ParameterFiles* parameter_files = nullptr;  // --qtables and --scans
    const MarkerFiles* marker_files = nullptr;        // --exif, --icc, --xmp and --metadata
    // --metadata=DIR: the image's own camera JPEG, read for its conversion,
    // or nullptr: read where it is used.
    const ImageMetadata* image_metadata = nullptr;
};
