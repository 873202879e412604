// Toolkit start-up: the program's identity and the options every program shares.
#pragma once

struct ProgramIdentity {
    const char* name;     // message prefix and the name --version prints
    const char* version;
    const char* usage;    // printed by --help
};

// Handles --help and --version (either ends the process with status 0) and
// records the program name for messages. Must run before the command line is
// interpreted; leaves every other argument where it was.
void pnm_init(int* count, char** vector, const ProgramIdentity& identity);
