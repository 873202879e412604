// A batch planned before anything is converted: each image's JPEG named,
// and every way two files of the run could meet refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/folder_walk.h"
#include "driver/options.h"

struct ImageJob {
    std::string input;
    std::string output;
    bool make_folder = false;  // the JPEG's folder under --outdir is made as needed
    bool skip = false;         // --update: its JPEG (a JFIF file, or any with --overwrite) is newer than the image
    uint64_t size = 0;         // the image file's size, when a regular file
    std::string unreadable{};  // a walk's entry that failed before planning (BatchInput::unreadable); no output
    // --metadata=DIR: the folder the image was found in under a folder
    // named ("" when named itself), where its camera JPEG is looked for
    // first (metadata_folder.h); and an earlier image of the run that takes
    // the same camera JPEG, or "" (camera_pairing.h).
    std::string metadata_place{};
    std::string camera_jpeg_shared_with{};
};

// Names every image's JPEG (under --outdir as found beneath a folder named)
// and refuses, before anything is converted and naming the files: an image
// named like a JPEG, two images that would write the same JPEG (links
// followed as --output follows them), a JPEG that would replace one of the
// images, a file an option reads or the --files0-from list, a --log (or
// standard output, for --log=-) that is one of the images or JPEGs, a file
// an option reads, a file in the --metadata folder or a file holding an
// image, a JPEG in the --metadata folder, a JPEG that would replace a file
// already there unless --overwrite or --update allows it (never one holding
// a PNM or PAM image), and an --outdir that is not a directory. Then makes a
// missing --outdir, with the folders above it; with --update the images
// whose JPEG is newer are marked to be skipped. Fatal.
std::vector<ImageJob> plan_batch(const RunRequest& request, const std::vector<BatchInput>& inputs);
