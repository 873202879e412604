/*
 * Backs a FILE* with a ScriptedSource through a fopencookie callback, which updates the source's
 * counters on each read for the test to inspect afterwards.
 */
#include "support/scripted_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/types.h>

namespace {

ssize_t scripted_read(void* cookie, char* buffer, size_t size)
{
    ScriptedSource& source = *static_cast<ScriptedSource*>(cookie);
    // A read that reaches the end of text comes back short, so the error or the filler starts with
    // the next read.
    if (source.served < source.text.size()) {
        const size_t count = std::min(size, source.text.size() - source.served);
        std::memcpy(buffer, source.text.data() + source.served, count);
        source.served += count;
        return static_cast<ssize_t>(count);
    }
    if (source.error != 0) {
        ++source.failed_reads;
        errno = source.error;
        return -1;
    }
    // served counts text and filler together; once it equals end, count is 0, which stdio takes as
    // end of file.
    const size_t end = source.text.size() + source.fill_count;
    const size_t count = std::min(size, end - source.served);
    std::memset(buffer, source.fill, count);
    source.served += count;
    return static_cast<ssize_t>(count);
}

}  // namespace

FilePtr open_scripted(ScriptedSource& source)
{
    // With no close callback, closing the stream leaves source to its owner.
    FILE* stream = fopencookie(&source, "r", {scripted_read, nullptr, nullptr, nullptr});
    if (!stream)
        throw std::runtime_error("fopencookie failed");
    if (setvbuf(stream, nullptr, _IONBF, 0) != 0)
        throw std::runtime_error("setvbuf failed");
    return FilePtr(stream);
}
