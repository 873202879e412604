#include "pipeline/band_stream.h"

#include <cstring>

namespace {

constexpr unsigned char MARKER = 0xFF;
constexpr unsigned char SOI = 0xD8;
constexpr unsigned char SOS = 0xDA;

bool is_frame_marker(unsigned char code)
{
    // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Calls visit(code, segment_start, segment_end) for each marker segment
// after SOI, up to and including SOS; returns the offset after SOS, or
// nothing when the headers end early or are not a stream's.
template <typename Visit>
std::optional<size_t> walk_headers(const unsigned char* bytes, size_t size, Visit&& visit)
{
    if (size < 2 || bytes[0] != MARKER || bytes[1] != SOI)
        return std::nullopt;
    size_t at = 2;
    while (at + 4 <= size) {
        if (bytes[at] != MARKER)
            return std::nullopt;
        const unsigned char code = bytes[at + 1];
        const size_t length = size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        const size_t end = at + 2 + length;
        if (length < 2 || end > size)
            return std::nullopt;
        visit(code, at, end);
        if (code == SOS)
            return end;
        at = end;
    }
    return std::nullopt;
}

}  // namespace

std::optional<size_t> scan_data_offset(const unsigned char* bytes, size_t size)
{
    return walk_headers(bytes, size, [](unsigned char, size_t, size_t) {});
}

bool patch_frame_height(unsigned char* bytes, size_t scan_start, unsigned height)
{
    bool patched = false;
    walk_headers(bytes, scan_start, [&](unsigned char code, size_t start, size_t end) {
        // Marker, length, precision, then the height.
        if (is_frame_marker(code) && end - start >= 7) {
            bytes[start + 5] = static_cast<unsigned char>(height >> 8);
            bytes[start + 6] = static_cast<unsigned char>(height & 0xFF);
            patched = true;
        }
    });
    return patched;
}

void renumber_restart_markers(unsigned char* data, size_t size, unsigned first_number)
{
    unsigned number = first_number;
    for (size_t at = 0; at + 1 < size;) {
        auto* found = static_cast<unsigned char*>(std::memchr(data + at, MARKER, size - at - 1));
        if (!found)
            return;
        at = static_cast<size_t>(found - data) + 1;
        if (data[at] >= 0xD0 && data[at] <= 0xD7)
            data[at] = restart_marker_code(number++);
        ++at;
    }
}
