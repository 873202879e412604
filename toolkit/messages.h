// Diagnostics: every line the program prints goes through these functions.
#pragma once

#include <string_view>

// Writes "jfifenc: ", the formatted text and a line end to standard error.
void pm_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Like pm_message, then ends the process with status 1.
[[noreturn]] void pm_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A fault in the image data: like pm_error, with the input's name (see
// pm_set_input_name) between the prefix and the text.
[[noreturn]] void pm_input_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The name input faults carry: the file's name as given, or "standard input".
// Empty (the default) leaves the messages without a name.
void pm_set_input_name(std::string_view name);

// Rewrites the one progress line on standard error in place: "\r", the prefix
// and the text, no line end. The next message, or pm_end_progress, ends it.
void pm_progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
void pm_end_progress();

// Whether a progress line is open, written by pm_progress and not yet ended.
// Async-signal-safe (one lock-free atomic load): a handler of a signal that
// ends the process writes the line end itself when this says so.
bool pm_progress_line_open();

// Fuzz harnesses and tests replace the process exit of pm_error with a hook
// that never returns to its caller (it throws or jumps). nullptr restores exit(1).
using FatalHook = void (*)();
void pm_set_fatal_hook(FatalHook hook);

// The name printed before every message; pnm_init sets it.
void pm_set_program_name(const char* name);
const char* pm_program_name();
