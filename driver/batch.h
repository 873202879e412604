// Several images in one run: each JPEG beside its image or in --outdir,
// converted side by side, the messages of each image printed whole and in
// the order the images were given.
#pragma once

#include <string>
#include <vector>

#include <cstdint>

#include "driver/folder_walk.h"
#include "driver/options.h"

struct ImageJob {
    std::string input;
    std::string output;
    bool make_folder = false;  // the JPEG's folder under --outdir is made as needed
    bool skip = false;         // --update: its JPEG is newer than the image
    uint64_t size = 0;         // the image file's size, when a regular file
};

// Names every image's JPEG (under --outdir as found beneath a folder named)
// and refuses, before anything is converted and naming the files: an image
// named like a JPEG, two images that would write the same JPEG (links
// followed as --output follows them), a JPEG that would replace one of the
// images, a file an option reads or the --files0-from list, a --log that is
// one of the images or JPEGs or a file an option reads, and an --outdir that
// is not a directory. Then makes a missing --outdir, with the folders above
// it, and with --update marks the images whose JPEG is newer. Fatal.
std::vector<ImageJob> plan_batch(const RunRequest& request, const std::vector<BatchInput>& inputs);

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
