// The input buffer of PnmReader, shared by the header and the row readers.
//
// Reading ahead through our own large buffer keeps stdio out of the
// per-sample path. Bytes after the first image may be consumed and lost,
// which is fine since only the first image is ever read.
#pragma once

#include <cstddef>

#include "toolkit/pnm_reader.h"

// Large enough that a refill costs nothing next to the samples it brings; small
// enough that peak memory stays modest.
constexpr size_t PNM_INPUT_BUFFER_SIZE = 256 * 1024;

// The bytes just after the data in the buffer are kept zero, so a scanner may
// load a whole word at any position before the end, and a byte-by-byte loop
// stops there without testing for the end (zero is no digit and no space).
constexpr size_t PNM_INPUT_GUARD_SIZE = 8;

// Makes at least wanted bytes (at most PNM_INPUT_BUFFER_SIZE) available from
// reader.next on; false when the data ends first. A read error is a fault.
bool pnm_input_fill(PnmReader& reader, size_t wanted);

// Moves up to wanted bytes to to: those buffered, then the rest read straight
// into to, so that large runs of raw data skip the buffer. Returns how many
// arrived before the data ended.
size_t pnm_input_take(PnmReader& reader, unsigned char* to, size_t wanted);

// White space as the PNM formats define it.
inline bool pnm_is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline bool pnm_is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// A byte as a message shows it: itself when printable, else \xNN.
struct ShownByte {
    char text[8];
};
ShownByte pnm_show_byte(int c);

// The next byte without consuming it, or -1 at the end of the data.
inline int pnm_input_peek(PnmReader& reader)
{
    if (reader.next == reader.end && !pnm_input_fill(reader, 1))
        return -1;
    return reader.buffer[reader.next];
}

[[noreturn]] void pnm_premature_end(const PnmReader& reader, int row);
