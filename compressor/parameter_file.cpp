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

void stop_on_read_error(const NumberSource& source, const char* path)
{
    if (source.read_error != 0)
        pm_error("cannot read '%s': %s", path, std::strerror(source.read_error));
}
