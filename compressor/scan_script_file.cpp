#include "compressor/scan_script_file.h"

#include <algorithm>
#include <cstdio>

#include "compressor/guarded_calls.h"
#include "compressor/number_reader.h"
#include "compressor/parameter_file.h"
#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

// A script is a sequence of entries, each "c0 c1 ...[: Ss Se Ah Al]" ended by
// ";" or the end of the file, with up to four component indices. Only the
// grammar is checked here; whether the numbers make a valid progression is
// libjpeg's call when compression starts.

namespace {

// Far beyond any useful progression (libjpeg's own for colour has ten scans),
// and small enough to gather the entries on the stack before installing them.
constexpr int MAX_SCANS = 100;

bool next_script_number(NumberSource& source, const char* path, int* value, int* separator)
{
    const bool found = next_scan_number(source, value, separator);
    stop_on_read_error(source, path);
    return found;
}

bool invalid_entry(const char* path)
{
    pm_message("Invalid scan entry format in file %s", path);
    return false;
}

// Reads the rest of one entry, given its first component index and the
// separator that followed it, up to and including its ";" or the end of file.
bool read_entry(NumberSource& source, const char* path, int first_component, int separator,
                jpeg_scan_info* scan)
{
    int components = 0;
    scan->component_index[components++] = first_component;
    while (separator == ' ') {
        if (components == MAX_COMPS_IN_SCAN) {
            pm_message("Too many components in one scan in file %s", path);
            return false;
        }
        if (!next_script_number(source, path, &scan->component_index[components], &separator))
            return invalid_entry(path);
        ++components;
    }
    scan->comps_in_scan = components;

    if (separator == ':') {
        for (int* bound : {&scan->Ss, &scan->Se, &scan->Ah}) {
            if (!next_script_number(source, path, bound, &separator) || separator != ' ')
                return invalid_entry(path);
        }
        if (!next_script_number(source, path, &scan->Al, &separator))
            return invalid_entry(path);
    } else {
        // A whole sequential scan: every coefficient, full precision.
        scan->Ss = 0;
        scan->Se = DCTSIZE2 - 1;
        scan->Ah = 0;
        scan->Al = 0;
    }
    if (separator != ';' && separator != EOF)
        return invalid_entry(path);
    return true;
}

// Reads every entry of the file into scans; prints the first fault found.
bool read_script(NumberSource& source, const char* path, jpeg_scan_info* scans, int* count)
{
    int first_component = 0;
    int separator = EOF;
    while (next_script_number(source, path, &first_component, &separator)) {
        if (*count >= MAX_SCANS) {
            pm_message("Too many scans defined in file %s", path);
            return false;
        }
        if (!read_entry(source, path, first_component, separator, &scans[*count]))
            return false;
        ++*count;
    }
    if (separator != EOF) {
        pm_message("Non-numeric data in file %s", path);
        return false;
    }
    return true;
}

}  // namespace

bool load_scan_script_file(j_compress_ptr compressor, const char* path)
{
    jpeg_scan_info scans[MAX_SCANS] = {};
    int count = 0;
    {
        ParameterFile file = open_parameter_file(path);
        const std::string shown = pm_shown_name(path);  // for messages
        if (!file) {
            pm_message("Can't open scan definition file %s", shown.c_str());
            return false;
        }
        NumberSource source{file.get()};
        if (!read_script(source, shown.c_str(), scans, &count))
            return false;
    }
    if (count == 0)
        return true;  // an empty script leaves the compressor's scans as they were
    jpeg_scan_info* copy = nullptr;
    jpeg_guarded(compressor, [&] {
        copy = static_cast<jpeg_scan_info*>(
            (*compressor->mem->alloc_small)(reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE,
                                            static_cast<size_t>(count) * sizeof(jpeg_scan_info)));
    });
    std::copy_n(scans, count, copy);
    compressor->scan_info = copy;
    compressor->num_scans = count;
    return true;
}
