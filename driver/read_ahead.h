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

// Whether to read on a second thread: not on one core, not for a small image,
// and not when the environment variable JFIFENC_THREADS is "1" (threads_setting,
// nullptr when unset).
bool read_ahead_wanted(unsigned cores, const char* threads_setting, uint64_t image_samples);

// The processors this process may run on.
unsigned available_cores();

// Writes every row left, read on a second thread. False, having written
// nothing, when the thread could not be started.
bool write_rows_read_ahead(j_compress_ptr compressor, PnmReader& reader);
