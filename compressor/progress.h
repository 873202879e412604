// --progress: the share of the compression done, on one line of standard error.
#pragma once

#include <ctime>

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

struct ProgressReport {
    jpeg_progress_mgr monitor;  // first, so libjpeg's pointer is ours too
    timespec last_shown;
    int shown_percent;
};

// Attaches a report, taken from the compressor's permanent pool, to a created
// compressor before compression starts (libjpeg counts the passes from there).
// Every pass is counted (optimized and progressive runs have several), so the
// figure moves evenly.
void attach_progress(j_compress_ptr compressor);

// Shows 100% and ends the line when a report is attached; call after
// jpeg_finish_compress.
void finish_progress(j_compress_ptr compressor);
