// The command line that fills the run's record.
#pragma once

#include <string>
#include <vector>

#include "compressor/conversion_options.h"

// What the command line asks of a run: the options every conversion shares,
// and the images to convert.
struct RunRequest {
    ConversionOptions options;
    // The FILE arguments as given, at least one ("-" when none was given);
    // empty with --files0-from, whose names are read later (read_names0).
    std::vector<std::string> inputs;
    const char* outdir = nullptr;       // --outdir: the JPEGs go there
    const char* files0_from = nullptr;  // --files0-from: NUL-separated names, "-" for standard input
    int jobs = 0;                       // --jobs; 0: not given (every available core)
};

// Fills request from the argument vector as pnm_init left it. Returns only
// when every check passed; any fault ends the process with a message.
void interpret_command_line(int count, char** vector, RunRequest* request);

// Whether the run converts several images (FILE..., --outdir, --files0-from)
// rather than the one image of the classic form, whose JPEG goes to
// standard output or --output.
bool is_batch_run(const RunRequest& request);
