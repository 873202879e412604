/*
 * Keeps the program's identity and answers the usage and version requests, both of which leave
 * through one flush that decides the exit status.
 */
#include "toolkit/init.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/messages.h"

namespace {

ProgramIdentity program{"jfifenc", "", ""};

[[noreturn]] void finish_output()
{
    // Output is buffered, so a failed write may show only at this flush; ferror also catches one
    // that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("cannot write to standard output: %s", std::strerror(errno));
    std::exit(0);
}

}  // namespace

void pnm_init(int*, char**, const ProgramIdentity& identity)
{
    program = identity;
    pm_set_program_name(identity.name);
}

void pm_print_usage()
{
    const char* usage = program.usage ? program.usage : "";
    std::fputs(usage, stdout);
    size_t length = std::strlen(usage);
    if (length == 0 || usage[length - 1] != '\n')
        std::fputc('\n', stdout);
    finish_output();
}

void pm_print_version()
{
    std::printf("%s %s\n", program.name, program.version);
    finish_output();
}
