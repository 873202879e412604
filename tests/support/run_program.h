// Running the built converter as a child process for end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int exit_status = -1;  // -1 when the process did not exit normally
    int signal = 0;        // the signal that ended it, if any
    std::string out;       // everything it wrote to standard output
    std::string err;       // everything it wrote to standard error
};

// The command line that runs the jfifenc binary with args: the binary and the
// args, after the words of the environment variable JFIFENC_WRAPPER when it is
// set (a memory checker, for instance: "valgrind --error-exitcode=99").
std::vector<std::string> jfifenc_command(const std::vector<std::string>& args);

// Runs the jfifenc binary with args (not including the program name), feeding
// stdin_data on standard input (closed at once when empty).
ProgramResult run_jfifenc(const std::vector<std::string>& args, const std::string& stdin_data = "");

// Runs any program (argv[0] a path) the same way.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& stdin_data = "");

// Runs any program with standard input read from input_fd (a pipe the test
// feeds, say), which stays open in the caller.
ProgramResult run_program_reading(const std::vector<std::string>& argv, int input_fd);
