// A PNM reader that owns its input buffer, the header it read and its place
// in the image, and hands rows over as the 8-bit samples a JPEG compressor
// takes: each sample is checked and rescaled in the loop that parses or
// copies it, once.
//
// Input is read with read(2) as it comes: a refill asks for what the current
// request needs and no more, so a reader on a pipe whose writer stays open
// finishes as soon as the image's last byte has arrived.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/failure.h"

// Samples to 8 bits: entry v for every value a row can carry (a plain number
// is looked up as at most 65536), zero above maxval, so a lookup never leaves
// the table even before the maxval check has reported.
constexpr size_t PNM_TABLE_SIZE = 65537;

// What a header may say, stated once: the sizes are counted in an int, and
// a sample takes at most 16 bits (PNM_MAX_MAXVAL). A field beyond its limit
// is refused as soon as its digits pass it.
constexpr unsigned PNM_MAX_WIDTH = INT_MAX;
constexpr unsigned PNM_MAX_HEIGHT = INT_MAX;

// One description of the input, worked out once where the header is read.
struct PnmHeader {
    int width = 0;
    int height = 0;
    unsigned maxval = 0;
    int format = 0;
    int components = 0;       // the samples of a pixel handed over: 3 for colour, 1 for grey
    int depth = 0;            // the samples of a pixel in the file: components, plus one for alpha
    bool alpha = false;       // PAM with alpha: each pixel is composited over the background
    bool plain = false;       // P1-P3: numbers in text
    int sample_bytes = 0;     // raw graymaps, pixmaps and PAM: 1, or 2 above maxval 255; else 0
    size_t row_samples = 0;   // width x components: the 8-bit samples of a row
    size_t raw_row_bytes = 0; // the bytes of a raw row in the file; 0 for plain rows
};

// How the raw samples are turned into bytes, decided once from the table:
// through it, as they are, or (16-bit samples) by a multiply, add and shift
// that gives every entry of the table exactly.
enum class PnmRowPath : unsigned char { Lookup, Identity, Arithmetic };

// table[v] == ((((v * pre) mod 2^16) * multiplier) / 2^16 + offset) / 2^8 for
// every v up to maxval: all in 16 bits, so the loop vectorises well. Exists
// for maxvals of the form 2^n - 1 (1023, 4095, 65535, ...).
struct PnmScale {
    uint16_t pre = 1;
    uint16_t multiplier = 0;
    uint16_t offset = 0;
};

// The colour that transparent pixels are composited over, 8 bits a channel.
struct PnmBackground {
    unsigned char red = 255;
    unsigned char green = 255;
    unsigned char blue = 255;
};

// The most the first read of an image asks for; each read doubles it, up to
// the whole buffer. A small image then touches a few pages of the buffer, not
// as many as it takes (each first touch is a page fault, which costs more than
// its bytes), and a large one soon reads in large pieces.
constexpr size_t PNM_FIRST_READ_SIZE = 4096;

struct PnmReader {
    FILE* stream = nullptr;
    int descriptor = -1;  // read(2) goes here; -1 for a stream without one (fread then)
    std::unique_ptr<unsigned char[]> buffer;  // PNM_INPUT_BUFFER_SIZE plus a zero guard
    size_t next = 0;       // first byte not yet consumed
    size_t end = 0;        // one past the last byte read
    bool drained = false;  // the input has reported its end
    size_t read_size = PNM_FIRST_READ_SIZE;  // the most the next read asks for
    // Set while other threads read through this reader: once *abandon is
    // true, a read that would wait for input gives up with a fault instead,
    // so a conversion that ends elsewhere need not wait for a stalled pipe.
    const std::atomic<bool>* abandon = nullptr;

    PnmHeader header;
    int next_row = 0;  // counting from 0, as every row message does

    std::unique_ptr<unsigned char[]> table;  // set up with the header: 256 entries for byte
    size_t table_size = 0;                   // formats, else PNM_TABLE_SIZE
    PnmRowPath path = PnmRowPath::Lookup;
    PnmScale scale;
    std::vector<uint32_t> plain_values;  // a plain row's numbers before the lookup
    uint32_t background[3] = {};  // PAM with alpha: the background per component, at maxval (pnm_background_at)
    unsigned char bitmap_bytes[256][8] = {};  // a raw bitmap byte to its eight samples

    // Rows read before they were asked for (pnm_hold_rows), rows held_first
    // up to held_end, handed over first; and the fault met reading on from
    // them, handed over when row held_end is asked for.
    std::vector<unsigned char> held;
    int held_first = 0;
    int held_end = 0;
    std::optional<Failure> held_fault;
};

// A fault in the input, as a value: a Failure of code input, its message
// saying what is wrong and where, for the caller to report (pm_fail names
// the input before it). The reader neither prints nor ends anything, so it
// reads the same on any thread.
using PnmFault = Failure;

// Binds the reader to stream and reads the header, and sets the rows to come
// to bring every sample v to round(v * 255 / maxval). A fault in the header
// names the field that is wrong. A PAM image with alpha is composited over
// background, at the input's precision (pnm_composite), before that rescale.
[[nodiscard]] std::optional<PnmFault> pnm_reader_open(PnmReader& reader, FILE* stream,
                                                      const PnmBackground& background = PnmBackground{});

// A background channel of 8 bits at maxval: (c * maxval + 127) / 255, c
// scaled and rounded to nearest. Grey images take the background's grey,
// pnm_background_grey.
uint32_t pnm_background_at(unsigned c, unsigned maxval);

// The grey of an 8-bit colour: round(0.299 r + 0.587 g + 0.114 b), the
// luminance JPEG's own colour conversion uses, so a grey image over a colour
// comes out as bright as a colour image over it.
unsigned pnm_background_grey(const PnmBackground& background);

// A sample v of alpha a (both at most maxval) over b (at maxval):
// (v * a + b * (maxval - a)) / maxval, rounded to nearest, halves up. Below
// 2^32 for every maxval up to 65535.
inline uint32_t pnm_composite(uint32_t v, uint32_t a, uint32_t b, uint32_t maxval)
{
    return (v * a + b * (maxval - a) + maxval / 2) / maxval;
}

// Reads the next row as width x components samples through the rescale
// table. Returns the row: out, or, when the file's bytes are already the
// samples, the row where it lies in the input buffer (valid until the next
// call), or nullptr with *fault set: a sample above maxval, bad plain data or
// the data ending early, naming the row and column.
[[nodiscard]] const unsigned char* pnm_read_sample_row(PnmReader& reader, unsigned char* out, PnmFault* fault);

// Reads the next rows into out, one after the other, as pnm_read_sample_row
// would. Raw bytes that are already the samples go straight from the input
// into out. On a fault, the rows before it are in out, next_row counts them,
// and the fault comes back.
[[nodiscard]] std::optional<PnmFault> pnm_read_sample_rows(PnmReader& reader, unsigned char* out, int rows);

// Reads up to rows of the next rows ahead of time and keeps them in
// reader.held, so that a look at an image's first rows can come before they
// are compressed: the reads that follow hand them over as if read then
// (next_row counts the rows handed over), and a fault met on the way comes
// back at its row, as it would have without the look. Returns the rows
// held, fewer than asked when the image or its data ends first; none when
// rows are held already.
int pnm_hold_rows(PnmReader& reader, int rows);

// Inside the reader, a fault is thrown as its Failure from wherever it is
// met; the functions above catch it and hand it back.
[[noreturn]] void pnm_reader_fail(const PnmReader& reader, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
