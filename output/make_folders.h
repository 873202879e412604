// Folders made as mkdir -p makes them, for JPEGs written into a tree.
#pragma once

#include <string>
#include <vector>

// Makes path and the folders above it that are missing. One that is there
// already (made meanwhile by another thread, say) is fine. False, with
// *error set to the system's reason, when one cannot be made or a name on
// the way is not a folder. With made, each folder this call made is added
// to it, so that what stays empty can be removed.
bool make_folders(const std::string& path, int* error, std::vector<std::string>* made = nullptr);
