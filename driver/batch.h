// Several images in one run: each JPEG beside its image or in --outdir,
// converted side by side, the messages of each image printed whole and in
// the order the images were given.
#pragma once

#include <string>
#include <vector>

#include "driver/options.h"

struct ImageJob {
    std::string input;
    std::string output;
};

// Names every image's JPEG and refuses, before anything is converted and
// naming the files: an image named like a JPEG, two images that would write
// the same JPEG (links followed as --output follows them), a JPEG that would
// replace one of the images, a file an option reads or the --files0-from
// list, and an --outdir that is not a directory. Fatal.
std::vector<ImageJob> plan_batch(const RunRequest& request, const std::vector<std::string>& inputs);

// Converts every job, request.jobs at a time (0: every available core), and
// returns the run's exit status: 1 when an image failed (the last line then
// counts them), else 2 when one warned, else 0.
int run_batch(const RunRequest& request, const std::vector<ImageJob>& jobs);

// How many conversions run side by side: asked (0: cores), at most one per
// image and at most kTemporarySlots, since each holds a temporary.
unsigned batch_job_count(int asked, unsigned cores, size_t images);
