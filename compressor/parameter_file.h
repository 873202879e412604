// Opening and reading the text files named by --qtables and --scans.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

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

// Why a parameter file, read once for the whole run, cannot serve as it is:
// nothing, the line that says what is wrong with it (the run then goes on or
// ends, as its option decides), or a read that failed, which ends the run.
struct ParameterFileFault {
    std::string reason;        // "" when nothing is wrong
    bool read_failed = false;  // reason is then "cannot read 'PATH': REASON"
    bool found() const { return !reason.empty(); }
};

// Sets fault to "cannot read 'PATH': REASON" once a read of source has failed,
// and says whether it has. The readers ask after every read, so the text a
// failed read cut short is never judged, nor taken for the whole file.
bool stop_on_read_error(const NumberSource& source, const char* path, ParameterFileFault* fault);

// Prints the fault's reason; a failed read ends the conversion (pm_error).
void report_parameter_file_fault(const ParameterFileFault& fault);
