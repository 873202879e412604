// Plain PNM rows, scanned out of the input buffer a window of bytes at a time.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
#include <immintrin.h>
#endif

#include "toolkit/cpu_features.h"
#include "toolkit/pnm.h"
#include "toolkit/pnm_input_internal.h"
#include "toolkit/pnm_rows_internal.h"

namespace {

enum CharClass : unsigned char { OTHER, DIGIT, SPACE };

constexpr std::array<unsigned char, 256> CHAR_CLASS = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = DIGIT;
    for (int c : {' ', '\t', '\n', '\r', '\v', '\f'})
        classes[c] = SPACE;
    return classes;
}();

// Plain numbers are parsed eight bytes at a time, so that numbers of varying
// length cost no mispredicted branches. A word holds the next eight bytes,
// the first one lowest.
uint64_t word_at(const unsigned char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

// The high bit set in each byte below '0'. Exact for the first such byte; the
// borrow it causes may flag later bytes too, which a search for the end of a
// number never looks at.
uint64_t bytes_below_zero(uint64_t word)
{
    return (word - 0x3030303030303030) & ~word & 0x8080808080808080;
}

// The high bit set in each byte above '9', 0x80 and up included.
uint64_t bytes_above_nine(uint64_t word)
{
    return (((word & 0x7f7f7f7f7f7f7f7f) + 0x4646464646464646) | word) & 0x8080808080808080;
}

// The value of the first count (1..8) bytes of word, all digits.
uint32_t digits_value(uint64_t word, unsigned count)
{
    // Shifting the digits to the top fills the low bytes with zero digits, and
    // the borrows from the bytes after the number drop out at the top.
    uint64_t digits = (word - 0x3030303030303030) << (8 * (8 - count));
    digits = digits * 10 + (digits >> 8);
    digits = (((digits & 0x000000ff000000ff) * (100 + (1000000ull << 32))) +
              (((digits >> 16) & 0x000000ff000000ff) * (1 + (10000ull << 32)))) >>
             32;
    return static_cast<uint32_t>(digits);
}

// digits_value for the first count (1..4) bytes of word, all digits: the
// same steps in 32 bits, which is shorter.
uint32_t short_digits_value(uint64_t word, unsigned count)
{
    uint32_t digits = (static_cast<uint32_t>(word) - 0x30303030u) << (8 * (4 - count));
    digits = digits * 10 + (digits >> 8);  // bytes 0 and 2: two-digit pairs
    return ((digits & 0x00ff00ffu) * (1 + (100u << 16))) >> 16;
}

constexpr uint64_t POWERS_OF_TEN[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The bytes looked at together by the fast path below: one bit each in a word.
constexpr size_t WINDOW = 64;
// The fast path reads a whole window and then a word at any position in it.
constexpr size_t WINDOW_READ = WINDOW + 8;

// Bit i is set when byte i of the window is a digit, or white space.
struct WindowClasses {
    uint64_t digits;
    uint64_t spaces;
};

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
// classify_window and window_values with AVX2, the same steps on 32 bytes at
// a time: a plain pixmap takes 2.8 times the instructions of libjpeg's
// compression with them, 4.8 with the compiled loops.
[[gnu::target("avx2")]] WindowClasses classify_window_avx2(const unsigned char* bytes)
{
    WindowClasses classes{0, 0};
    const __m256i zero_digit = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i tab = _mm256_set1_epi8('\t');
    const __m256i four = _mm256_set1_epi8(4);
    const __m256i blank = _mm256_set1_epi8(' ');
    for (size_t k = 0; k < WINDOW / 32; ++k) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * k));
        const __m256i d = _mm256_sub_epi8(c, zero_digit);
        const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d);
        const __m256i t = _mm256_sub_epi8(c, tab);
        const __m256i is_space =
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(t, four), t), _mm256_cmpeq_epi8(c, blank));
        classes.digits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(is_digit))} << (32 * k);
        classes.spaces |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(is_space))} << (32 * k);
    }
    return classes;
}

// The values of window_values for the 32 bytes at at: bytes 0..15 in low,
// 16..31 in high.
[[gnu::target("avx2"), gnu::always_inline]] inline void chunk_values_avx2(const unsigned char* at, __m256i& low,
                                                                         __m256i& high)
{
    const __m256i zero_digit = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i hundred = _mm256_set1_epi16(100);
    __m256i value[3], is_digit[3];
    for (size_t back = 0; back < 3; ++back) {
        const __m256i d = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - back)), zero_digit);
        is_digit[back] = _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d);
        value[back] = _mm256_and_si256(d, is_digit[back]);
    }
    const __m256i hundreds = _mm256_and_si256(value[2], is_digit[1]);
    const __m256i twice_tens = _mm256_add_epi8(value[1], value[1]);
    const __m256i eight_tens =
        _mm256_add_epi8(_mm256_add_epi8(twice_tens, twice_tens), _mm256_add_epi8(twice_tens, twice_tens));
    const __m256i below_hundred = _mm256_add_epi8(value[0], _mm256_add_epi8(eight_tens, twice_tens));
    low = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(below_hundred)),
                           _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(hundreds)), hundred));
    high = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(below_hundred, 1)),
                            _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(hundreds, 1)), hundred));
}

[[gnu::target("avx2")]] void window_values_avx2(const unsigned char* bytes, uint16_t* values)
{
    for (size_t k = 0; k < WINDOW / 32; ++k) {
        __m256i low, high;
        chunk_values_avx2(bytes + 32 * k, low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 32 * k), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 32 * k + 16), high);
    }
}

// For each set of eight positions, which ones end a number: the byte shuffle
// that moves their 16-bit values to the front, and how many there are.
struct Gather {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char count[256];
};

constexpr Gather GATHER = [] {
    Gather gather{};
    for (unsigned set = 0; set < 256; ++set) {
        unsigned n = 0;
        for (unsigned position = 0; position < 8; ++position)
            if ((set >> position) & 1u) {
                gather.shuffle[set][2 * n] = static_cast<unsigned char>(2 * position);
                gather.shuffle[set][2 * n + 1] = static_cast<unsigned char>(2 * position + 1);
                ++n;
            }
        for (unsigned k = 2 * n; k < 16; ++k)
            gather.shuffle[set][k] = 0x80;  // a zero
        gather.count[set] = static_cast<unsigned char>(n);
    }
    return gather;
}();

// The values of the eight positions in eight whose bits are set in set, to
// to; writes eight entries whatever the count.
[[gnu::target("avx2"), gnu::always_inline]] inline uint32_t* gather_eight(__m128i eight, unsigned set, uint32_t* to)
{
    const __m128i front = _mm_shuffle_epi8(eight, _mm_load_si128(reinterpret_cast<const __m128i*>(GATHER.shuffle[set])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_cvtepu16_epi32(front));
    return to + GATHER.count[set];
}

// window_values, then the values at the bits of ends, in order, to to;
// returns the end of them. Writes up to eight entries past that end.
[[gnu::target("avx2")]] uint32_t* window_numbers_avx2(const unsigned char* bytes, uint64_t ends, uint32_t* to)
{
    for (size_t k = 0; k < WINDOW / 32; ++k) {
        __m256i low, high;
        chunk_values_avx2(bytes + 32 * k, low, high);
        const uint32_t sets = static_cast<uint32_t>(ends >> (32 * k));
        to = gather_eight(_mm256_castsi256_si128(low), sets & 0xff, to);
        to = gather_eight(_mm256_extracti128_si256(low, 1), (sets >> 8) & 0xff, to);
        to = gather_eight(_mm256_castsi256_si128(high), (sets >> 16) & 0xff, to);
        to = gather_eight(_mm256_extracti128_si256(high, 1), sets >> 24, to);
    }
    return to;
}
#endif

// Eight bytes of 0 or 1 as eight bits, the first byte lowest.
uint64_t byte_flags_bits(const unsigned char* flags)
{
    uint64_t word;
    std::memcpy(&word, flags, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return (word * 0x0102040810204080) >> 56;
}

// A plain loop over the window's bytes, which the compiler vectorises, then
// the flags it leaves gathered eight at a time by a multiply.
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
// Out of line where an AVX2 form is there, whose scanning loop then keeps its
// registers (1% of the instructions of a plain pixmap).
[[gnu::noinline]]
#endif
WindowClasses classify_window_portable(const unsigned char* bytes)
{
    unsigned char digit[WINDOW], space[WINDOW];
    for (size_t i = 0; i < WINDOW; ++i) {
        // Unsigned c - '\t' below 5 is one of tab, line feed, vertical tab,
        // form feed and carriage return.
        const unsigned char c = bytes[i];
        digit[i] = static_cast<unsigned char>(c - '0') < 10;
        space[i] = (static_cast<unsigned char>(c - '\t') < 5) | (c == ' ');
    }
    WindowClasses classes{0, 0};
    for (size_t k = 0; k < WINDOW / 8; ++k) {
        classes.digits |= byte_flags_bits(digit + 8 * k) << (8 * k);
        classes.spaces |= byte_flags_bits(space + 8 * k) << (8 * k);
    }
    return classes;
}

WindowClasses classify_window(const unsigned char* bytes)
{
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    if (cpu_has_avx2())
        return classify_window_avx2(bytes);
#endif
    return classify_window_portable(bytes);
}

// For numbers of at most three digits, all of a window's values at once:
// entry i is the value of the number whose last digit is byte i, taking the
// two bytes before it into account when they are digits of the same number.
// Reads the two bytes before the window, so it needs two bytes of data there.
void window_values(const unsigned char* bytes, uint16_t* __restrict values)
{
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    if (cpu_has_avx2()) {
        window_values_avx2(bytes, values);
        return;
    }
#endif
    // Every step in bytes but the last, so that the compiler vectorises the
    // loop sixteen bytes to a register.
    const unsigned char* const from = bytes - 2;
    for (size_t i = 0; i < WINDOW; ++i) {
        const unsigned char units = static_cast<unsigned char>(from[i + 2] - '0');
        const unsigned char tens = static_cast<unsigned char>(from[i + 1] - '0');
        const unsigned char hundreds = static_cast<unsigned char>(from[i] - '0');
        const unsigned char below_hundred = static_cast<unsigned char>((units < 10 ? units : 0) + (tens < 10 ? tens * 10 : 0));
        // Hundreds count only when the tens are digits too: else they belong
        // to the number before.
        const unsigned char hundreds_here = hundreds < 10 && tens < 10 ? hundreds : 0;
        values[i] = static_cast<uint16_t>(below_hundred + 100 * hundreds_here);
    }
}

// Works on its own copies of the buffer positions, which the compiler keeps in
// registers through a row; finish() hands them back. Relies on the zero guard
// after the data (see pnm_input_internal.h). The rare paths stay out of line so that the
// per-sample path inlines into the row loop.
struct PlainScanner {
    PnmReader& input;
    const unsigned char* at;
    const unsigned char* end;
    int row;

    PlainScanner(PnmReader& source, int row_number)
        : input(source), at(source.buffer.get() + source.next), end(source.buffer.get() + source.end), row(row_number)
    {
    }

    // Called only with the buffer used up; false at the end of the data.
    [[gnu::noinline]] bool refill()
    {
        input.next = input.end;
        if (!pnm_input_fill(input, 1))
            return false;
        at = input.buffer.get() + input.next;
        end = input.buffer.get() + input.end;
        return true;
    }

    [[gnu::noinline]] void skip_comment()
    {
        for (;;) {
            while (at != end && *at != '\n' && *at != '\r')
                ++at;
            if (at != end || !refill())
                return;
        }
    }

    // At a byte that is neither a digit nor white space.
    [[gnu::noinline]] void skip_other(size_t column)
    {
        if (*at == '#')
            skip_comment();
        else if (at != end)
            pnm_reader_fail(input, "unexpected character '%s' in the plain data at row %d, column %zu",
                     pnm_show_byte(*at).text, row, column);
        else if (!refill())
            pnm_premature_end(input, row);
    }

    // Leaves at on the first digit of the next sample.
    [[gnu::always_inline]] void skip_separators(size_t column)
    {
        for (;;) {
            unsigned char kind = CHAR_CLASS[*at];
            if (kind == DIGIT)
                return;
            if (kind == SPACE)
                ++at;
            else
                skip_other(column);
        }
    }

    [[gnu::always_inline]] uint32_t number(size_t column)
    {
        skip_separators(column);
        uint64_t word = word_at(at);
        // Only the cheaper test decides where the number ends, which keeps the
        // chain from one sample to the next short; the other one confirms it.
        unsigned count = static_cast<unsigned>(std::countr_zero(bytes_below_zero(word))) / 8;
        if (count == 8 || (bytes_above_nine(word) & ((uint64_t{1} << (8 * count)) - 1)) ||
            at + count == end) [[unlikely]]
            return long_number();
        at += count;
        return digits_value(word, count);
    }

    // Any number: longer than eight digits, split by the end of the buffer, or
    // ended by a byte above '9'.
    [[gnu::noinline]] uint32_t long_number()
    {
        uint64_t value = 0;
        for (;;) {
            uint64_t word = word_at(at);
            // The first flagged byte is exact in both tests, so the first of either is.
            unsigned count = static_cast<unsigned>(std::countr_zero(bytes_below_zero(word) | bytes_above_nine(word))) / 8;
            if (count > 0)
                value = std::min<uint64_t>(value * POWERS_OF_TEN[count] + digits_value(word, count), PLAIN_SATURATED);
            at += count;
            if (at == end) {
                if (!refill())
                    return static_cast<uint32_t>(value);
            } else if (count < 8) {
                return static_cast<uint32_t>(value);
            }
        }
    }

    // Reads numbers while they come in the common form, up to count of them,
    // into out, and returns how many it read. The common form is at most
    // seven digits, then white space, with a window's worth of data buffered.
    // The bytes of a window are classified together, and a number is found
    // from the bits: no branch on a byte. It stops short of anything else (a
    // comment, a bad byte, a long number, the end of the buffer), leaving at
    // on it or before it for number() to deal with. Expects at on white space
    // or on the first digit of a number. Stores through out, restricted,
    // cannot change the positions, so they stay in registers.
    [[gnu::always_inline]] size_t common_numbers(uint32_t* __restrict out, size_t count)
    {
        const unsigned char* pos = at;
        size_t done = 0;
        while (static_cast<size_t>(end - pos) >= WINDOW_READ) {
            const WindowClasses classes = classify_window(pos);
            // Only bytes before the first one of neither class are used.
            const uint64_t other = ~(classes.digits | classes.spaces);
            const unsigned usable = other ? static_cast<unsigned>(std::countr_zero(other)) : WINDOW;
            const uint64_t digits = usable < WINDOW ? classes.digits & ((uint64_t{1} << usable) - 1) : classes.digits;
            uint64_t starts = digits & ~(digits << 1);
            // A number running to the last usable byte may go on after it: it
            // is left for the next window, or for number().
            const unsigned char* resume = pos + usable;
            uint64_t counted = digits;  // the digits of the numbers read from this window
            if (usable > 0 && (digits >> (usable - 1)) & 1) {
                const unsigned last = 63 - static_cast<unsigned>(std::countl_zero(starts));
                starts &= ~(uint64_t{1} << last);
                counted &= (uint64_t{1} << last) - 1;
                resume = pos + last;
            }
            // Numbers of at most three digits (every 8-bit sample written
            // without leading zeros) take their values from window_values,
            // which needs the two bytes before the window.
            const bool three_digits_at_most = (counted & (counted << 1) & (counted << 2) & (counted << 3)) == 0;
            if (three_digits_at_most && pos - input.buffer.get() >= 2) {
                uint64_t ends = counted & ~(counted >> 1);
                // More numbers wanted than a window can hold (with room for
                // what the gather writes past them): no count to watch.
                const bool room = count - done > WINDOW;
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
                if (room && cpu_has_avx2()) {
                    done = static_cast<size_t>(window_numbers_avx2(pos, ends, out + done) - out);
                    ends = 0;
                }
#endif
                uint16_t values[WINDOW];
                if (ends != 0)
                    window_values(pos, values);
                if (room) {
                    uint32_t* to = out + done;
                    for (; ends != 0; ends &= ends - 1)
                        *to++ = values[static_cast<unsigned>(__builtin_ctzll(ends))];
                    done = static_cast<size_t>(to - out);
                }
                for (; ends != 0; ends &= ends - 1) {
                    const unsigned last_digit = static_cast<unsigned>(__builtin_ctzll(ends));
                    out[done] = values[last_digit];
                    if (++done == count) {
                        at = pos + last_digit + 1;
                        return done;
                    }
                }
                starts = 0;
            }
            for (; starts != 0; starts &= starts - 1) {
                // Neither operand of the two counts is zero, which the builtin
                // may assume where std::countr_zero may not.
                const unsigned start = static_cast<unsigned>(__builtin_ctzll(starts));
                // Every number left in starts ends inside the window, on white
                // space: a zero bit in digits, so ~(digits >> start) has a one.
                const unsigned length = static_cast<unsigned>(__builtin_ctzll(~(digits >> start)));
                const uint64_t word = word_at(pos + start);
                if (length <= 4) {
                    out[done] = short_digits_value(word, length);
                } else if (length <= 7) {
                    out[done] = digits_value(word, length);
                } else {
                    at = pos + start;
                    return done;
                }
                if (++done == count) {
                    at = pos + start + length;
                    return done;
                }
            }
            if (resume == pos || usable < WINDOW) {
                pos = resume;
                break;  // no progress possible, or a byte of neither class: number() takes over
            }
            pos = resume;
        }
        at = pos;
        return done;
    }

    // Plain bitmap samples are single digits, with or without space between them.
    [[gnu::always_inline]] uint32_t bit(size_t column)
    {
        skip_separators(column);
        unsigned char c = *at;
        if (c > '1')
            pnm_reader_fail(input, "bad digit '%c' in the plain PBM data at row %d, column %zu: only 0 and 1 are allowed", c,
                     row, column);
        ++at;
        return static_cast<uint32_t>(c - '0') ^ 1u;  // 1 is black
    }

    // After the last number: the byte that ends it.
    void expect_number_end(size_t column)
    {
        if (at == end && !refill())
            return;
        if (!pnm_is_space(*at) && *at != '#')
            fail_at_byte(column);
    }

    [[noreturn, gnu::noinline]] void fail_at_byte(size_t column)
    {
        pnm_reader_fail(input, "unexpected character '%s' in the plain data at row %d, column %zu",
                        pnm_show_byte(*at).text, row, column);
    }

    void finish() { input.next = static_cast<size_t>(at - input.buffer.get()); }
};

// Plain bitmap samples are single digits; put(x, v) stores sample x, 1 white.
template <typename Put>
void read_plain_bitmap(PnmReader& input, Put put)
{
    PlainScanner scan(input, input.next_row);
    const size_t width = static_cast<size_t>(input.header.width);
    for (size_t x = 0; x < width; ++x)
        put(x, scan.bit(x));
    scan.finish();
}

// The row's numbers, width x components of them, into out. samples_per_pixel
// gives the column that messages name. The image's last number must end at
// white space, a comment or the end of the data: "2.5" or "0x12" there is
// refused as it is anywhere else, where the next number's search meets the
// stray byte.
void read_plain_numbers(PnmReader& input, uint32_t* out)
{
    const size_t samples_per_pixel = static_cast<size_t>(input.header.components);
    const size_t count = input.header.row_samples;
    const int row_number = input.next_row;
    PlainScanner scan(input, row_number);
    for (size_t i = 0; i < count;) {
        i += scan.common_numbers(out + i, count - i);
        if (i < count) {
            out[i] = scan.number(i / samples_per_pixel);
            ++i;
        }
    }
    if (row_number == input.header.height - 1)
        scan.expect_number_end((count - 1) / samples_per_pixel);
    scan.finish();
}

// Looks n values up in table; returns all values or-ed together, which is
// above maxval whenever a value is (and may be otherwise for a maxval not of
// the form 2^k - 1). Nothing overlaps, which the compiler must be told to
// keep the loops tight.
[[gnu::noinline]] uint32_t lookup_row(const uint32_t* __restrict values, const unsigned char* __restrict table,
                                      unsigned char* __restrict out, size_t n)
{
    uint32_t all = 0;
    for (size_t k = 0; k < n; ++k)
        all |= values[k];
    // Numbers of up to seven digits are read without saturating: the rare row
    // holding one past the table's end is looked up clamped.
    if (all >= PNM_TABLE_SIZE) [[unlikely]] {
        for (size_t k = 0; k < n; ++k)
            out[k] = table[std::min<uint32_t>(values[k], PLAIN_SATURATED)];
        return all;
    }
#pragma GCC unroll 8
    for (size_t k = 0; k < n; ++k)
        out[k] = table[values[k]];
    return all;
}

// lookup_row for the identity table (maxval 255): the values are the samples.
// A plain loop, which the compiler vectorises.
[[gnu::always_inline]] inline uint32_t narrow_loop(const uint32_t* __restrict values, unsigned char* __restrict out,
                                                   size_t n)
{
    uint32_t all = 0;
    for (size_t k = 0; k < n; ++k) {
        all |= values[k];
        out[k] = static_cast<unsigned char>(values[k]);
    }
    return all;
}

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
// The same loop for AVX2: SSE2 packs 32-bit lanes only as signed ones, and
// the compiler's SSE2 loop takes about three times the instructions.
[[gnu::target("avx2"), gnu::noinline]] uint32_t narrow_row_avx2(const uint32_t* __restrict values,
                                                                unsigned char* __restrict out, size_t n)
{
    return narrow_loop(values, out, n);
}
#endif

[[gnu::noinline]] uint32_t narrow_row(const uint32_t* __restrict values, unsigned char* __restrict out, size_t n)
{
#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
    if (cpu_has_avx2())
        return narrow_row_avx2(values, out, n);
#endif
    return narrow_loop(values, out, n);
}

}  // namespace

void read_plain_sample_row(PnmReader& reader, unsigned char* out, OverLimit& over)
{
    const unsigned char* table = reader.table.get();
    const uint32_t maxval = reader.header.maxval;
    if (reader.header.format == PBM_FORMAT) {
        read_plain_bitmap(reader, [&](size_t x, uint32_t v) { out[x] = table[v]; });
        return;
    }
    // The numbers of a row are gathered first, then looked up together in
    // one long loop.
    const size_t count = reader.header.row_samples;
    reader.plain_values.resize(count);
    uint32_t* values = reader.plain_values.data();
    read_plain_numbers(reader, values);
    const uint32_t all = reader.path == PnmRowPath::Identity ? narrow_row(values, out, count)
                                                             : lookup_row(values, table, out, count);
    if (all > maxval) [[unlikely]]
        for (size_t k = 0; k < count; ++k)
            if (values[k] > maxval)
                over.note(k, values[k]);
}
