// --update trusts modification times: a JPEG newer than its image is taken
// as made from it. An image saved again while its conversion ran would
// leave a JPEG of the old picture that is newer than the new one, skipped
// by every later --update. So the image is looked at when it is opened and
// again once its JPEG is in place; when it changed in between, the JPEG is
// dated before the image, and the next --update converts it again.
#pragma once

#include <cstdio>
#include <string>
#include <sys/stat.h>

// A regular file's identity and modification time, as opened.
struct ImageDate {
    bool known = false;  // a regular file, looked at through its descriptor
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

// What input, just opened, is now.
ImageDate image_date_of(FILE* input);

// Once the JPEG at jpeg_path is in place: when image_path no longer names
// the file as opened (another file saved over it, or the same file written,
// its size or modification time changed), sets the JPEG's modification time
// to the opened one or, were that not earlier, to just before the image's
// present one. True when it did.
bool date_jpeg_before_changed_image(const std::string& image_path, const ImageDate& opened,
                                    const std::string& jpeg_path);
