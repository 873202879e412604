#include "toolkit/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

const char* program_name = "jfifenc";
FatalHook fatal_hook = nullptr;

void write_message(const char* format, va_list args)
{
    std::fflush(stdout);  // keep our lines after anything already written, when both go to a terminal
    std::fprintf(stderr, "%s: ", program_name);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

}  // namespace

void pm_set_program_name(const char* name)
{
    program_name = name;
}

void pm_set_fatal_hook(FatalHook hook)
{
    fatal_hook = hook;
}

void pm_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_message(format, args);
    va_end(args);
}

void pm_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_message(format, args);
    va_end(args);
    if (fatal_hook)
        fatal_hook();
    std::exit(1);
}
