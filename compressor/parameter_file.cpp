/*
 * Opens a parameter file and gathers what goes wrong with it into one fault, to be printed later.
 * The first fault set stays, except that a failed read replaces it; only a failed read ends the
 * conversion when reported.
 */
#include "compressor/parameter_file.h"

#include <cstring>
#include <sys/stat.h>

#include "toolkit/messages.h"

ParameterFile open_parameter_file(const char* path)
{
    ParameterFile file(std::fopen(path, "rb"));
    // The open stream is examined, not the path, so the answer is about the very file that will be
    // read.
    struct stat status;
    if (file && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode))
        file.reset();
    return file;
}

void set_parameter_file_fault(ParameterFileFault* fault, FailureCode code, const char* name)
{
    if (fault->found())
        return;
    fault->failure = Failure{.code = code};
    fault->name = name;
}

std::string parameter_file_fault_text(const ParameterFileFault& fault)
{
    return failure_text(fault.failure, FailureSubject{.role = {}, .name = fault.name});
}

bool stop_on_read_error(const NumberSource& source, const char* path, ParameterFileFault* fault)
{
    if (source.read_error == 0)
        return false;
    // No found() test here: a fault judged from text cut short must give way to the failed read.
    fault->failure = Failure{.code = FailureCode::read_failed, .error = source.read_error};
    fault->name = path;
    return true;
}

void report_parameter_file_fault(const ParameterFileFault& fault)
{
    if (fault.failure.code == FailureCode::read_failed)
        pm_fail(fault.failure, FailureSubject{.role = {}, .name = fault.name});
    if (fault.found())
        pm_message("%s", parameter_file_fault_text(fault).c_str());
}
