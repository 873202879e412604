#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "toolkit/pnm_input_internal.h"

ShownByte pnm_show_byte(int c)
{
    ShownByte shown{};
    if (c >= 0x20 && c < 0x7f)
        shown.text[0] = static_cast<char>(c);
    else
        std::snprintf(shown.text, sizeof shown.text, "\\x%02x", static_cast<unsigned>(c) & 0xffu);
    return shown;
}

void pnm_reader_fail(const PnmReader& reader, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    (void)reader;
    Failure failure;
    failure.code = FailureCode::input;
    failure.message = text;
    throw failure;
}

void pnm_premature_end(const PnmReader& reader, int row)
{
    pnm_reader_fail(reader, "premature end of file in row %d", row);
}

namespace {

// How long a read waits for input between looks at reader.abandon.
constexpr int ABANDON_CHECK_MS = 50;

// Waits until the descriptor has input (or its end, or an error for read to
// report), and false as soon as *reader.abandon is set instead.
bool input_ready(const PnmReader& reader)
{
    pollfd watched{reader.descriptor, POLLIN, 0};
    for (;;) {
        if (reader.abandon->load())
            return false;
        const int ready = ::poll(&watched, 1, ABANDON_CHECK_MS);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

// One read of at most room bytes into at; 0 at the end of the data.
size_t read_once(PnmReader& reader, unsigned char* at, size_t room)
{
    if (reader.descriptor < 0) {
        // A stream without a descriptor lives in memory and never waits.
        const size_t got = std::fread(at, 1, room, reader.stream);
        if (got == 0 && std::ferror(reader.stream))
            pnm_reader_fail(reader, "error reading the input: %s", std::strerror(errno));
        return got;
    }
    for (;;) {
        if (reader.abandon && !input_ready(reader))
            pnm_reader_fail(reader, "reading abandoned");
        const ssize_t got = ::read(reader.descriptor, at, room);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            pnm_reader_fail(reader, "error reading the input: %s", std::strerror(errno));
    }
}

}  // namespace

bool pnm_input_fill(PnmReader& reader, size_t wanted)
{
    const size_t have = reader.end - reader.next;
    if (have >= wanted)
        return true;
    if (reader.next > 0) {
        std::memmove(reader.buffer.get(), reader.buffer.get() + reader.next, have);
        reader.next = 0;
        reader.end = have;
    }
    // One read at a time, and only while too little is there: on a pipe, a
    // read returns what has arrived, and asking for more would wait for the writer.
    while (reader.end < wanted && !reader.drained) {
        const size_t room = std::min(PNM_INPUT_BUFFER_SIZE - reader.end, reader.read_size);
        const size_t got = read_once(reader, reader.buffer.get() + reader.end, room);
        reader.read_size = std::min(2 * reader.read_size, PNM_INPUT_BUFFER_SIZE);
        reader.end += got;
        reader.drained = got == 0;
    }
    std::memset(reader.buffer.get() + reader.end, 0, PNM_INPUT_GUARD_SIZE);
    return reader.end - reader.next >= wanted;
}

size_t pnm_input_take(PnmReader& reader, unsigned char* to, size_t wanted)
{
    const size_t buffered = std::min(wanted, reader.end - reader.next);
    std::memcpy(to, reader.buffer.get() + reader.next, buffered);
    reader.next += buffered;
    size_t got = buffered;
    while (got < wanted && !reader.drained) {
        const size_t more = read_once(reader, to + got, wanted - got);
        got += more;
        reader.drained = more == 0;
    }
    return got;
}
