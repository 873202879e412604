// Several images in one run: each JPEG beside its image or in --outdir,
// converted side by side, the messages of each image printed whole and in
// the order the images were given.
#pragma once

#include <string>
#include <vector>

#include <cstdint>

#include "driver/batch_plan.h"
#include "driver/options.h"

// Converts every job, request.jobs at a time (0: every available core), and
// returns the run's exit status: 1 when an image failed (the last line then
// counts them) or the --log could not be written, else 2 when one warned,
// else 0. With --verbose or --progress the summary line (batch_summary)
// comes after the images, before the count of failures; with --log each
// image's line is written as it ends, in the order of standard error.
int run_batch(const RunRequest& request, const std::vector<ImageJob>& jobs);

// How many conversions run side by side: asked (0: cores), at most one per
// image and at most kTemporarySlots, since each holds a temporary.
unsigned batch_job_count(int asked, unsigned cores, size_t images);
