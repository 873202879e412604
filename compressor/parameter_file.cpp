#include "compressor/parameter_file.h"

#include <sys/stat.h>

ParameterFile open_parameter_file(const char* path)
{
    ParameterFile file(std::fopen(path, "rb"));
    struct stat status;
    if (file && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode))
        file.reset();
    return file;
}
