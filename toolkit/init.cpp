#include "toolkit/init.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/messages.h"

namespace {

bool is_option(const char* argument, const char* name)
{
    if (argument[0] != '-')
        return false;
    const char* rest = argument + (argument[1] == '-' ? 2 : 1);
    return std::strcmp(rest, name) == 0;
}

[[noreturn]] void finish_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("cannot write to standard output: %s", std::strerror(errno));
    std::exit(0);
}

[[noreturn]] void print_usage(const ProgramIdentity& identity)
{
    const char* usage = identity.usage ? identity.usage : "";
    std::fputs(usage, stdout);
    size_t length = std::strlen(usage);
    if (length == 0 || usage[length - 1] != '\n')
        std::fputc('\n', stdout);
    finish_output();
}

[[noreturn]] void print_version(const ProgramIdentity& identity)
{
    std::printf("%s %s\n", identity.name, identity.version);
    finish_output();
}

}  // namespace

void pnm_init(int* count, char** vector, const ProgramIdentity& identity)
{
    pm_set_program_name(identity.name);
    // Only arguments before "--" can be options; anything after is a file name.
    for (int i = 1; i < *count; ++i) {
        const char* argument = vector[i];
        if (std::strcmp(argument, "--") == 0)
            return;
        if (is_option(argument, "help"))
            print_usage(identity);
        if (is_option(argument, "version"))
            print_version(identity);
    }
}
