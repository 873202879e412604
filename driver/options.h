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
    const char* output_path = nullptr;  // --output; nullptr or "-": standard output
    int update = 0;                     // --update: an image whose JPEG is newer is skipped
    int overwrite = 0;                  // --overwrite: a batch may replace any file but an image
    const char* log_path = nullptr;     // --log: a line of JSON for each image
};

// Fills request from the argument vector as pnm_init left it. Returns only
// when every check passed; any fault ends the process with a message.
void interpret_command_line(int count, char** vector, RunRequest* request);

// Whether the run converts several images (FILE..., a folder, --outdir,
// --files0-from) rather than the one image of the classic form, whose JPEG goes to
// standard output or --output.
bool is_batch_run(const RunRequest& request);

// Refuses a JPEG named among the images of a batch, naming it: nothing is
// converted. Fatal.
[[noreturn]] void refuse_named_jpeg(const std::string& name);
