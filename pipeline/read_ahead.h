// Reading and translating rows on a second thread while the main thread
// compresses. Every message and the exit come from the main thread, at the
// row where a run on one thread meets them.
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "toolkit/pnm_reader.h"

// Below this many samples a second thread saves less than it costs to start.
constexpr uint64_t READ_AHEAD_MIN_SAMPLES = uint64_t{1} << 20;

// Whether to read on a second thread: not when the image may use only one
// (image_threads), and not for a small image.
bool read_ahead_wanted(unsigned threads, uint64_t image_samples);

// Writes every row left, read on a second thread. False, having written
// nothing, when the thread could not be started.
bool write_rows_read_ahead(j_compress_ptr compressor, PnmReader& reader);
