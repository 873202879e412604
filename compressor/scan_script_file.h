// A progressive (or multi-scan sequential) scan script from a text file.
#pragma once

#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "compressor/parameter_file.h"

// The entries of a script, in order. None: the file holds no entry, and the
// compressor's scans stay as they were.
struct ScanScript {
    std::vector<jpeg_scan_info> scans;
};

// A --scans file read once for the whole run: its script when the whole file
// is valid, else the fault (and no entry).
struct ScanScriptFile {
    ScanScript script;
    ParameterFileFault fault;  // "Can't open scan definition file F", "Invalid scan entry format in file F", ...
};

// Reads the file path names; prints nothing. Names in the fault are shown
// as pm_shown_name shows them.
ScanScriptFile read_scan_script_file(const char* path);

// Makes a copy of the script, in the compressor's own memory, its scan_info
// (nothing for a script without entries).
void install_scan_script(j_compress_ptr compressor, const ScanScript& script);

// Installs the file's script when it has no fault; otherwise prints the
// fault and returns false, leaving the compressor's scan settings untouched.
// A failed read is no fault of the script: it ends the run, naming the file
// and the reason.
bool use_scan_script_file(j_compress_ptr compressor, const ScanScriptFile& file);

// Reads and uses the file at once.
bool load_scan_script_file(j_compress_ptr compressor, const char* path);
