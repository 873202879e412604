// The bytes of a band's compressed stream, as a band compressor writes them
// (SOI, frame and scan headers, entropy-coded data, EOI), taken apart to be
// joined into one image's stream.
#pragma once

#include <cstddef>
#include <optional>

// Where the entropy-coded data begin: just after the SOS segment of a
// stream that starts with SOI. Nothing when the headers are not all there.
std::optional<size_t> scan_data_offset(const unsigned char* bytes, size_t size);

// Writes height into the frame header (SOF) among the headers before
// scan_start. False when there is none.
bool patch_frame_height(unsigned char* bytes, size_t scan_start, unsigned height);

// Renumbers the restart markers in entropy-coded data: the first becomes
// RST(first_number mod 8), and each after it the next. In entropy-coded
// data a 0xFF byte is followed by a stuffed 0 or is a marker.
void renumber_restart_markers(unsigned char* data, size_t size, unsigned first_number);

// The second byte of the restart marker numbered number (mod 8).
constexpr unsigned char restart_marker_code(unsigned number)
{
    return static_cast<unsigned char>(0xD0 + number % 8);
}
