#include "toolkit/messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* program_name = "jfifenc";
FatalHook fatal_hook = nullptr;
std::string input_name;
// Process state, not a conversion's: the signal handlers that end the process
// read it (pm_progress_line_open) to end the line the terminal shows.
std::atomic<bool> progress_line_open{false};
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers read the flag");

void end_progress_line()
{
    // The line end first: a signal in between then writes one more line end,
    // never leaves the line open.
    if (progress_line_open.load()) {
        std::fputc('\n', stderr);
        progress_line_open.store(false);
    }
}

void write_message(const char* subject, const char* format, va_list args)
{
    std::fflush(stdout);  // keep our lines after anything already written, when both go to a terminal
    end_progress_line();
    std::fprintf(stderr, "%s: ", program_name);
    if (subject && *subject)
        std::fprintf(stderr, "%s: ", subject);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

[[noreturn]] void end_fatally()
{
    if (fatal_hook)
        fatal_hook();
    std::exit(1);
}

}  // namespace

void pm_set_program_name(const char* name)
{
    program_name = name;
}

const char* pm_program_name()
{
    return program_name;
}

void pm_set_fatal_hook(FatalHook hook)
{
    fatal_hook = hook;
}

void pm_set_input_name(std::string_view name)
{
    input_name = name;
}

void pm_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_message(nullptr, format, args);
    va_end(args);
}

void pm_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_message(nullptr, format, args);
    va_end(args);
    end_fatally();
}

void pm_input_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_message(input_name.c_str(), format, args);
    va_end(args);
    end_fatally();
}

void pm_progress(const char* format, ...)
{
    // Open before the text is out, for the same reason as above.
    progress_line_open.store(true);
    std::fprintf(stderr, "\r%s: ", program_name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

void pm_end_progress()
{
    end_progress_line();
}

bool pm_progress_line_open()
{
    return progress_line_open.load();
}
