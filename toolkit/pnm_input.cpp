#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "toolkit/messages.h"
#include "toolkit/pnm_input_internal.h"

namespace {

PnmInput the_input;

}  // namespace

PnmInput& pnm_input_bind(FILE* stream)
{
    if (!the_input.buffer) {
        // Allocated once and never freed: it serves every stream of the process.
        the_input.buffer = static_cast<unsigned char*>(std::malloc(PNM_INPUT_BUFFER_SIZE + PNM_INPUT_GUARD_SIZE));
        if (!the_input.buffer)
            pm_error("out of memory allocating the input buffer");
    }
    unsigned char* buffer = the_input.buffer;
    the_input = PnmInput{};
    the_input.buffer = buffer;
    the_input.stream = stream;
    std::memset(buffer, 0, PNM_INPUT_GUARD_SIZE);
    return the_input;
}

PnmInput* pnm_input_for_rows(FILE* stream)
{
    if (stream == nullptr || stream != the_input.stream || !the_input.header_read)
        return nullptr;
    return &the_input;
}

ShownByte pnm_show_byte(int c)
{
    ShownByte shown{};
    if (c >= 0x20 && c < 0x7f)
        shown.text[0] = static_cast<char>(c);
    else
        std::snprintf(shown.text, sizeof shown.text, "\\x%02x", static_cast<unsigned>(c) & 0xffu);
    return shown;
}

bool pnm_input_fill(PnmInput& input, size_t wanted)
{
    size_t have = input.end - input.next;
    if (have >= wanted)
        return true;
    if (input.next > 0) {
        std::memmove(input.buffer, input.buffer + input.next, have);
        input.next = 0;
        input.end = have;
    }
    while (input.end < wanted && !input.drained) {
        size_t room = PNM_INPUT_BUFFER_SIZE - input.end;
        size_t got = std::fread(input.buffer + input.end, 1, room, input.stream);
        input.end += got;
        // fread comes back short only at the end of the data or on an error,
        // pipes included, so there is no point in asking again.
        if (got < room) {
            if (std::ferror(input.stream))
                pm_input_error("error reading the input: %s", std::strerror(errno));
            input.drained = true;
        }
    }
    std::memset(input.buffer + input.end, 0, PNM_INPUT_GUARD_SIZE);
    return input.end - input.next >= wanted;
}
