// Opening and reading the text files named by --qtables and --scans.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "compressor/number_reader.h"
#include "toolkit/failure.h"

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
// nothing, what is wrong with it (the run then goes on or ends, as its
// option decides), or a read that failed (read_failed), which ends the run.
struct ParameterFileFault {
    Failure failure;   // code none when nothing is wrong
    std::string name;  // the file as messages show it
    bool found() const { return failure.code != FailureCode::none; }
};

// Sets fault to code about the file shown as name, unless a fault is set already.
void set_parameter_file_fault(ParameterFileFault* fault, FailureCode code, const char* name);

// The fault's line, without the program's prefix.
std::string parameter_file_fault_text(const ParameterFileFault& fault);

// Sets fault to "cannot read 'PATH': REASON" once a read of source has failed,
// and says whether it has. The readers ask after every read, so the text a
// failed read cut short is never judged, nor taken for the whole file.
bool stop_on_read_error(const NumberSource& source, const char* path, ParameterFileFault* fault);

// Prints the fault's line; a failed read ends the conversion (pm_error).
void report_parameter_file_fault(const ParameterFileFault& fault);
