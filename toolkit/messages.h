// Diagnostics: every line the program prints goes through these two functions.
#pragma once

// Writes "jfifenc: ", the formatted text and a line end to standard error.
void pm_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Like pm_message, then ends the process with status 1.
[[noreturn]] void pm_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fuzz harnesses and tests replace the process exit of pm_error with a hook
// that never returns to its caller (it throws or jumps). nullptr restores exit(1).
using FatalHook = void (*)();
void pm_set_fatal_hook(FatalHook hook);

// The name printed before every message; pnm_init sets it.
void pm_set_program_name(const char* name);
