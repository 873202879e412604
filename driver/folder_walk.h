// A folder among the images to convert stands for the images beneath it.
#pragma once

#include <string>
#include <vector>

// One image of a batch, as named or as found in a folder.
struct BatchInput {
    std::string path;      // as named, or the folder's name joined with the path under it
    std::string mirrored;  // its name under --outdir: the last component, or the path under the folder
    bool in_subfolder = false;  // mirrored holds a folder of its own, made under --outdir as needed
    // Set for an entry the walk found but could not look at or into (a
    // folder it may not read or enter, a path too long to reach): why, as
    // the batch reports it. The batch counts it as an image that failed.
    std::string unreadable{};
};

// Whether name is a folder, a symbolic link to one included: one the user
// names is entered.
bool names_a_folder(const std::string& name);

// Every name as it stands, except folders: each gives the PBM, PGM, PPM,
// PNM and PAM files beneath it (names_an_image) that are regular files or
// links to them, subfolders included, in the byte order of the names in
// each folder, a folder's files and subfolders taken in that one order.
// Links to folders are not entered, so no walk loops; a FIFO, socket or
// device is never opened, whatever its name. A subfolder or entry that
// cannot be read, entered or reached (anything but an entry gone since its
// folder was listed) is an unreadable input at its place, and the walk goes
// on. With verbose, a line for each folder: "FOLDER: N images found, M
// other entries skipped" (", K entries unreadable" when some were). Fatal,
// naming it, when a folder named cannot be read or entered.
std::vector<BatchInput> expand_folders(const std::vector<std::string>& names, bool verbose);
