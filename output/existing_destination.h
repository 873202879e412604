// A batch never replaces a file it did not write without being told: what
// it may do with a file already where one of its JPEGs goes.
#pragma once

#include <string>

enum class Destination {
    free,             // nothing there that could be lost: no file yet, a device, a FIFO
    replace,          // told so: --overwrite, or --update over an older JPEG of this program's
    skip,             // --update: the JPEG there is newer than its image
    refused_image,    // holds a PNM or PAM image: never replaced, whatever the options
    refused_untold,   // neither option allows it
};

struct DestinationVerdict {
    Destination destination = Destination::free;
    const char* image_kind = nullptr;  // with refused_image: "PPM", ...
};

// Judges the JPEG path of image, links followed as the JPEG would be
// written through them. With overwrite any regular file but an image is
// replaced; with update one newer than the image is skipped, and one older
// (or as old) is replaced when it is a JFIF file, which is what this
// program writes: a camera's JPEG, beginning with its Exif, is never.
DestinationVerdict judge_destination(const std::string& image, const std::string& jpeg, bool overwrite, bool update);
