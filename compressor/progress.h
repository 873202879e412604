// --progress: the share of the compression done, on standard error.
#pragma once

#include <ctime>

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

// How the figures are shown: on a terminal, one line rewritten in place at
// most ten times a second; anywhere else (a file, a pipe, a CI log), whole
// lines, at most one per 10%, which read well in a log and hold no "\r".
enum class ProgressForm { rewritten_line, whole_lines };

struct ProgressReport {
    jpeg_progress_mgr monitor;  // first, so libjpeg's pointer is ours too
    ProgressForm form;
    timespec last_shown;
    int shown_percent;  // for whole lines: the last tenth shown, times ten
};

// The form for standard error as it is: rewritten_line on a terminal.
ProgressForm progress_form_for_standard_error();

// Attaches a report, taken from the compressor's permanent pool, to a created
// compressor before compression starts (libjpeg counts the passes from there).
// Every pass is counted (optimized and progressive runs have several), so the
// figure moves evenly. The first form chooses by standard error.
void attach_progress(j_compress_ptr compressor);
void attach_progress(j_compress_ptr compressor, ProgressForm form);

// Shows 100% (and ends the line) when a report is attached; call after
// jpeg_finish_compress.
void finish_progress(j_compress_ptr compressor);

// The same figures for work outside libjpeg (--size reading its image):
// start a report in a form, show a share of 0 to 99 percent, then 100%.
void start_share_progress(ProgressReport* report, ProgressForm form);
void show_share_progress(ProgressReport* report, int percent);
void finish_share_progress(const ProgressReport* report);
