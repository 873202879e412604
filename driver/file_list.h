// --files0-from: the names of the images to convert, each ended by a NUL
// byte, as find -print0 writes them.
#pragma once

#include <string>
#include <vector>

// Reads every name from path ("-": standard input). The last name may lack
// its NUL. Fatal, naming the list, when it cannot be read or holds an empty
// name, and when it names no file at all.
std::vector<std::string> read_file_list(const char* path);
