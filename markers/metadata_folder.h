// --metadata=DIR: each image takes its metadata from the camera JPEG in DIR
// that bears its base name, the image's file name without its extension,
// followed by .jpg or .jpeg in any case. Where several fit (IMG_1.JPG and
// IMG_1.jpg), the first in byte order is taken, so upper case comes first:
// the same one on every run, whatever order the folder lists them in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Whether path names a directory, links followed.
bool names_a_folder(const char* path);

// The image's file name without its last extension ("IMG_1" for
// "dir/IMG_1.pgm"); a name whose only dot leads it keeps it whole.
std::string image_base_name(std::string_view image);

// Of names, one folder's entries, the one that pairs with base, or "".
std::string paired_jpeg_name(std::string_view base, const std::vector<std::string>& names);

// The path of the camera JPEG in folder that pairs with image, a regular
// file (links followed), or "" when there is none; standard input ("-") has
// no name to pair. Reads the folder's entries each time: several images are
// paired side by side on threads, each on its own.
std::string camera_jpeg_for(std::string_view image, const char* folder);
