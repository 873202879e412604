// Instructions of a whole process, counted under valgrind's callgrind:
// unlike times, they do not move with the load of a shared machine.
#pragma once

#include <string>
#include <vector>

// program followed by args, NUL-terminated, for the exec family (the
// pointers point into the strings, which must outlive the vector).
std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& args);

// Runs program with args under callgrind, its output to /dev/null and
// callgrind's file in cache, counting only inside functions matching toggle
// (everything when it is empty). -1 when valgrind could not run or the
// program failed.
long long count_instructions(const std::string& program, const std::vector<std::string>& args,
                             const std::string& cache, const std::string& toggle = "");
