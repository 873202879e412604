// Opening the text files named by --qtables and --scans.
#pragma once

#include <cstdio>
#include <memory>

struct ParameterFileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
// Closed on every path out of a loader.
using ParameterFile = std::unique_ptr<FILE, ParameterFileCloser>;

// Opens path for reading bytes; empty when it cannot be opened or is a
// directory (which fopen accepts on Linux, and whose reads then look like an
// empty file).
ParameterFile open_parameter_file(const char* path);
