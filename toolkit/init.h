// Toolkit start-up: the program's identity and the options every program shares.
#pragma once

struct ProgramIdentity {
    const char* name;     // message prefix and the name --version prints
    const char* version;
    const char* usage;    // printed by --help
};

// Records the program's identity: the name for messages and what --help and
// --version print. Must run before the command line is interpreted; leaves
// every argument where it was (the option parser answers --help and
// --version, where they stand as options).
void pnm_init(int* count, char** vector, const ProgramIdentity& identity);

// Print the usage or the version on standard output and end the process with
// status 0 (1 when standard output cannot take them).
[[noreturn]] void pm_print_usage();
[[noreturn]] void pm_print_version();
