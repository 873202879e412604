// --metadata=DIR in a batch: the camera JPEG each image takes, known once
// the folder is listed and before anything is converted.
#pragma once

#include <string>
#include <vector>

#include "driver/batch_plan.h"
#include "markers/extra_markers.h"

// With --metadata naming a folder: lists it once for the run, itself and
// its subfolders of the images' places (ImageJob::metadata_place), then
// refuses, naming both, a
// JPEG of the run that would replace the camera JPEG an image of the run
// takes (fatal; nothing is converted), and marks each image to convert that
// takes the camera JPEG an earlier image to convert takes, so that its
// conversion warns naming the earlier one. Images --update skips take
// nothing. Returns the listing, for the run's MarkerFiles (read_marker_files);
// without a folder, does nothing and returns an empty one.
CameraFolder pair_camera_jpegs(std::vector<ImageJob>& jobs, const ConversionOptions& options);
