#include "toolkit/standard_descriptors.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool is_closed(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF;
}

// open returns the lowest free number, which is descriptor itself once the
// lower ones are open. Without /dev/null (a broken chroot) nothing is safe
// to open: end at once, as there may be nowhere to say why.
void fill(int descriptor, int flags)
{
    const int opened = ::open("/dev/null", flags);
    if (opened != descriptor)
        std::_Exit(1);
}

}  // namespace

StandardDescriptors pm_guard_standard_descriptors()
{
    StandardDescriptors closed;
    closed.input_closed = is_closed(STDIN_FILENO);
    if (closed.input_closed)
        fill(STDIN_FILENO, O_WRONLY);
    closed.output_closed = is_closed(STDOUT_FILENO);
    if (closed.output_closed)
        fill(STDOUT_FILENO, O_RDONLY);
    closed.error_closed = is_closed(STDERR_FILENO);
    if (closed.error_closed)
        fill(STDERR_FILENO, O_RDONLY);
    return closed;
}
