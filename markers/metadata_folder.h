// --metadata=DIR: each image takes its metadata from a camera JPEG in DIR
// that bears its base name, the image's file name without its extension,
// followed by .jpg or .jpeg in any case. Where several fit (IMG_1.JPG and
// IMG_1.jpg), the first in byte order is taken, so upper case comes first:
// the same one on every run, whatever order the folder lists them in.
//
// An image has a place: the folder it was found in under a folder the run
// walks ("2023/05" for lib/2023/05/IMG_1.ppm when lib is walked), or none
// for an image named itself. It takes DIR/PLACE/BASE.jpg first, then
// DIR/BASE.jpg, so camera numbers repeated across cards and years pair with
// the camera JPEG of their own folder.
//
// DIR is listed once for a run (list_camera_folder): DIR itself and each
// DIR/PLACE the run's images name, never deeper, and the listing is then
// only read, by every image's conversion on whatever thread.
#pragma once

#include <map>
#include <set>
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

// The --metadata folder as listed for a run.
struct CameraFolder {
    std::string folder;  // as given
    // By place ("" for DIR itself), each base name's camera JPEG: the file
    // name in that folder, a regular file (links followed).
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> listings;
    // Places whose folder is there but could not be listed: their images
    // pair with nothing rather than fall back to a JPEG of another place.
    std::set<std::string, std::less<>> unreadable;
};

// Lists folder and folder/PLACE for each of places that is a folder. A
// folder that cannot be read lists as empty: its images then warn that no
// camera JPEG pairs with them, as for a folder without one.
CameraFolder list_camera_folder(const char* folder, const std::vector<std::string>& places);

// The path of the camera JPEG the image at place takes, or "" when there is
// none; standard input ("-") has no name to pair.
std::string camera_jpeg_for(const CameraFolder& folder, std::string_view place, std::string_view image);
