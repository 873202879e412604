// The buffered input shared by the PNM header reader and the row reader.
//
// The public interface passes nothing but the FILE*, so the reader keeps one
// record of its own: pnm_readpnminit binds it to a stream, throwing away what an
// earlier stream left in the buffer, and the row reader refuses any stream but
// the bound one. Reading ahead through our own large buffer keeps stdio out of
// the per-sample path. The price is that bytes after the first image are
// consumed and lost, which is fine since only the first image is ever read.
#pragma once

#include <cstddef>
#include <cstdio>

// Large enough that a refill costs nothing next to the samples it brings; small
// enough that peak memory stays modest.
constexpr size_t PNM_INPUT_BUFFER_SIZE = 256 * 1024;

// The bytes just after the data in the buffer are kept zero, so a scanner may
// load a whole word at any position before the end, and a byte-by-byte loop
// stops there without testing for the end (zero is no digit and no space).
constexpr size_t PNM_INPUT_GUARD_SIZE = 8;

struct PnmInput {
    FILE* stream = nullptr;           // the bound stream
    unsigned char* buffer = nullptr;  // the buffer size plus the guard, kept for the process
    size_t next = 0;                  // first byte not yet consumed
    size_t end = 0;                   // one past the last byte read
    bool drained = false;             // the stream has reported its end

    // From the header; rows may be read only once header_read is set, so a
    // header that failed half-way (under a fatal hook) binds nothing usable.
    bool header_read = false;
    int width = 0;
    int height = 0;
    unsigned maxval = 0;
    int format = 0;
    int next_row = 0;  // counting from 0, as every row message does
};

// Points the record at stream with an empty buffer and no header.
PnmInput& pnm_input_bind(FILE* stream);

// The record when stream is the one bound and its header was read, else nullptr.
PnmInput* pnm_input_for_rows(FILE* stream);

// Makes at least wanted bytes (at most PNM_INPUT_BUFFER_SIZE) available from
// input.next on; false when the data ends first. A read error is fatal.
bool pnm_input_fill(PnmInput& input, size_t wanted);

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
inline int pnm_input_peek(PnmInput& input)
{
    if (input.next == input.end && !pnm_input_fill(input, 1))
        return -1;
    return input.buffer[input.next];
}
