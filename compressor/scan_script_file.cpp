#include "compressor/scan_script_file.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "compressor/guarded_calls.h"
#include "compressor/number_reader.h"
#include "compressor/parameter_file.h"
#include "toolkit/shown_name.h"

// A script is a sequence of entries, each "c0 c1 ...[: Ss Se Ah Al]" ended by
// ";" or the end of the file, with up to four component indices. Only the
// grammar is checked here; whether the numbers make a valid progression is
// libjpeg's call when compression starts.

namespace {

// Far beyond any useful progression (libjpeg's own for colour has ten scans),
// and small enough to gather the entries on the stack before installing them.
constexpr int MAX_SCANS = 100;

// One number; false at anything else, and at a failed read (fault set).
bool next_script_number(NumberSource& source, const char* path, int* value, int* separator,
                        ParameterFileFault* fault)
{
    const bool found = next_scan_number(source, value, separator);
    return !stop_on_read_error(source, path, fault) && found;
}

// Sets the fault to code, unless a failed read, found first, is the fault.
bool refuse(FailureCode code, const char* path, ParameterFileFault* fault)
{
    set_parameter_file_fault(fault, code, path);
    return false;
}

bool invalid_entry(const char* path, ParameterFileFault* fault)
{
    return refuse(FailureCode::scans_invalid_entry, path, fault);
}

// Reads the rest of one entry, given its first component index and the
// separator that followed it, up to and including its ";" or the end of file.
bool read_entry(NumberSource& source, const char* path, int first_component, int separator,
                jpeg_scan_info* scan, ParameterFileFault* fault)
{
    int components = 0;
    scan->component_index[components++] = first_component;
    while (separator == ' ') {
        if (components == MAX_COMPS_IN_SCAN)
            return refuse(FailureCode::scans_too_many_components, path, fault);
        if (!next_script_number(source, path, &scan->component_index[components], &separator, fault))
            return invalid_entry(path, fault);
        ++components;
    }
    scan->comps_in_scan = components;

    if (separator == ':') {
        for (int* bound : {&scan->Ss, &scan->Se, &scan->Ah}) {
            if (!next_script_number(source, path, bound, &separator, fault) || separator != ' ')
                return invalid_entry(path, fault);
        }
        if (!next_script_number(source, path, &scan->Al, &separator, fault))
            return invalid_entry(path, fault);
    } else {
        // A whole sequential scan: every coefficient, full precision.
        scan->Ss = 0;
        scan->Se = DCTSIZE2 - 1;
        scan->Ah = 0;
        scan->Al = 0;
    }
    if (separator != ';' && separator != EOF)
        return invalid_entry(path, fault);
    return true;
}

// Reads every entry of the file into scans; the first fault found goes to fault.
bool read_script(NumberSource& source, const char* path, jpeg_scan_info* scans, int* count,
                 ParameterFileFault* fault)
{
    int first_component = 0;
    int separator = EOF;
    while (next_script_number(source, path, &first_component, &separator, fault)) {
        if (*count >= MAX_SCANS)
            return refuse(FailureCode::scans_too_many_scans, path, fault);
        if (!read_entry(source, path, first_component, separator, &scans[*count], fault))
            return false;
        ++*count;
    }
    if (fault->found())
        return false;
    if (separator != EOF)
        return refuse(FailureCode::parameter_non_numeric, path, fault);
    return true;
}

}  // namespace

ScanScriptFile read_scan_script_file(const char* path)
{
    ScanScriptFile file;
    jpeg_scan_info scans[MAX_SCANS] = {};
    int count = 0;
    ParameterFile stream = open_parameter_file(path);
    const std::string shown = pm_shown_name(path);  // for messages
    if (!stream) {
        set_parameter_file_fault(&file.fault, FailureCode::scans_cannot_open, shown.c_str());
        return file;
    }
    NumberSource source{stream.get()};
    if (read_script(source, shown.c_str(), scans, &count, &file.fault))
        file.script.scans.assign(scans, scans + count);
    return file;
}

void install_scan_script(j_compress_ptr compressor, const ScanScript& script)
{
    if (script.scans.empty())
        return;  // an empty script leaves the compressor's scans as they were
    const size_t count = script.scans.size();
    jpeg_scan_info* copy = nullptr;
    jpeg_guarded(compressor, [&] {
        copy = static_cast<jpeg_scan_info*>(
            (*compressor->mem->alloc_small)(reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE,
                                            count * sizeof(jpeg_scan_info)));
    });
    std::copy(script.scans.begin(), script.scans.end(), copy);
    compressor->scan_info = copy;
    compressor->num_scans = static_cast<int>(count);
}

bool use_scan_script_file(j_compress_ptr compressor, const ScanScriptFile& file)
{
    if (file.fault.found()) {
        report_parameter_file_fault(file.fault);
        return false;
    }
    install_scan_script(compressor, file.script);
    return true;
}

bool load_scan_script_file(j_compress_ptr compressor, const char* path)
{
    return use_scan_script_file(compressor, read_scan_script_file(path));
}
