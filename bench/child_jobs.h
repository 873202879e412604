// Child processes run a few at a time, each with its output in a file: the
// quality table's compressions and metric runs, on every core.
#pragma once

#include <string>
#include <vector>

struct Job {
    std::vector<std::string> argv;  // argv[0] looked up in PATH
    std::string out_path;           // standard output; empty for /dev/null
    std::string err_path;           // standard error; empty for /dev/null
    int status = -1;                // exit status; -1 when it did not start or exit
};

// Runs every job, at most at_once of them side by side; with a label, says
// on standard error each time another tenth of them is done ("LABEL: 48 of
// 480"). Standard input is /dev/null.
void run_jobs(std::vector<Job>& jobs, int at_once, const char* label = nullptr);
