// Running the built converter as a child process for end-to-end tests.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramResult {
    int exit_status = -1;  // -1 when the process did not exit normally
    int signal = 0;        // the signal that ended it, if any
    std::string out;       // everything it wrote to standard output
    std::string err;       // everything it wrote to standard error
    bool hung = false;     // still running at the deadline, then killed
};

// The jfifenc binary the tests run: the one built beside them, or the one the
// environment variable JFIFENC_PROGRAM names (the same tests then check a
// build of the program made another way, under a sanitizer say).
std::string jfifenc_program();

// The command line that runs the jfifenc binary with args: the binary and the
// args, after the words of the environment variable JFIFENC_WRAPPER when it is
// set (a memory checker, for instance: "valgrind --error-exitcode=99").
std::vector<std::string> jfifenc_command(const std::vector<std::string>& args, const std::string& program = "");

// Ways to change a launch: in_child runs in the child once its standard
// streams are set, just before exec (to close or replace one); started runs
// in the parent with the child's id, before its output is read. A deadline
// (seconds, 0 for none) only catches a hang: the child is killed at it.
struct LaunchHooks {
    std::function<void()> in_child;
    std::function<void(pid_t)> started;
    int deadline_seconds = 0;
    std::string program = "";  // run_jfifenc runs this binary instead of jfifenc_program() when set
};

// A copy of the jfifenc binary, made on first use in a directory of its own
// under /tmp that every user may enter, and removed when the test program
// ends. A test that runs the program as another user (nobody) runs this copy:
// the build tree may sit where only its owner may enter (/root, a mktemp -d
// directory, a private home). The binary needs nothing else from the tree:
// the libraries it loads are the system's.
std::string jfifenc_program_for_every_user();

// The build of the program whose allocations fail where the environment
// variable JFIFENC_FAIL_ALLOCATION says (support/failing_allocations.h): the
// one built beside the tests, or the one JFIFENC_FAILING_ALLOCATIONS_PROGRAM names.
std::string jfifenc_failing_allocations_program();

// Whether the jfifenc binary was built with a sanitizer, whose shadow memory
// takes more address space than a limit on the program would leave it. For
// a JFIFENC_PROGRAM, JFIFENC_PROGRAM_SANITIZED=1 says so.
bool jfifenc_sanitized();

// Runs the jfifenc binary with args (not including the program name), feeding
// stdin_data on standard input (closed at once when empty).
ProgramResult run_jfifenc(const std::vector<std::string>& args, const std::string& stdin_data = "",
                          const LaunchHooks& hooks = {});

// Runs the jfifenc binary with JFIFENC_THREADS set to setting in its
// environment ("1": read and compress on one thread).
ProgramResult run_jfifenc_with_threads(const char* setting, const std::vector<std::string>& args);

// Runs any program (argv[0] a path) the same way.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& stdin_data = "",
                          const LaunchHooks& hooks = {});

// Runs body in a child process of this one, with no exec, caught the same
// way; the child exits with what body returns (or however body ends it).
ProgramResult run_in_child(const std::function<int()>& body, const std::string& stdin_data = "",
                           const LaunchHooks& hooks = {});

// The lines of a program's output, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// Runs any program with standard input read from input_fd (a pipe the test
// feeds, say), which stays open in the caller.
ProgramResult run_program_reading(const std::vector<std::string>& argv, int input_fd);
