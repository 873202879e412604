// Opening and reading the text files named by --qtables and --scans.
#pragma once

#include <cstdio>
#include <memory>

#include "compressor/number_reader.h"

struct ParameterFileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
// Closed on every path out of a loader.
using ParameterFile = std::unique_ptr<FILE, ParameterFileCloser>;

// Opens path for reading bytes; empty when it cannot be opened or is a
// directory (which fopen accepts on Linux, and whose reads then look like an
// empty file).
ParameterFile open_parameter_file(const char* path);

// Ends the run with "cannot read 'PATH': REASON" once a read of source has
// failed. The loaders call it after every read, so the text a failed read
// cut short is never judged, nor taken for the whole file.
void stop_on_read_error(const NumberSource& source, const char* path);
