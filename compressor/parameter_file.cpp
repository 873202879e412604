#include "compressor/parameter_file.h"

#include <cstring>
#include <sys/stat.h>

#include "toolkit/messages.h"

ParameterFile open_parameter_file(const char* path)
{
    ParameterFile file(std::fopen(path, "rb"));
    struct stat status;
    if (file && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode))
        file.reset();
    return file;
}

bool stop_on_read_error(const NumberSource& source, const char* path, ParameterFileFault* fault)
{
    if (source.read_error == 0)
        return false;
    fault->reason = std::string("cannot read '") + path + "': " + std::strerror(source.read_error);
    fault->read_failed = true;
    return true;
}

void report_parameter_file_fault(const ParameterFileFault& fault)
{
    if (fault.read_failed)
        pm_error("%s", fault.reason.c_str());
    if (fault.found())
        pm_message("%s", fault.reason.c_str());
}
