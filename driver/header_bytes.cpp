/*
 * Steps through a JPEG from marker to marker, adding up the bytes outside the coded data and,
 * apart, the extra bytes of 16-bit quantization tables. A segment's length field carries the walk
 * past its payload, so a 0xFF in there is not taken for a marker.
 */
#include "driver/header_bytes.h"

namespace {

constexpr unsigned char MARKER = 0xFF;
constexpr unsigned char START_OF_SCAN = 0xDA;
constexpr unsigned char QUANTIZATION_TABLES = 0xDB;
constexpr uint64_t TABLE_ENTRIES = 64;  // a 16-bit table takes one more byte for each

bool is_restart(unsigned char code)
{
    return code >= 0xD0 && code <= 0xD7;
}

bool stands_alone(unsigned char code)
{
    return code == 0xD8 || code == 0xD9 || code == 0x01 || is_restart(code);
}

// The tables of one DQT segment's payload that are 16-bit (precision 1).
uint64_t wide_tables_in(const unsigned char* payload, size_t size)
{
    // Each table is one byte, its high half the precision, then 64 or 128 bytes of entries. A
    // payload of 194 bytes with an 8-bit table (65) and a 16-bit one (129) gives 1.
    uint64_t wide = 0;
    for (size_t at = 0; at < size;) {
        const bool sixteen = (payload[at] >> 4) != 0;
        wide += sixteen ? 1 : 0;
        at += 1 + TABLE_ENTRIES * (sixteen ? 2 : 1);
    }
    return wide;
}

}  // namespace

HeaderBytes header_bytes(const unsigned char* bytes, size_t size)
{
    HeaderBytes found;
    size_t at = 0;
    bool in_scan = false;
    while (at + 1 < size) {
        if (bytes[at] != MARKER) {
            ++at;  // entropy-coded data
            continue;
        }
        const unsigned char code = bytes[at + 1];
        if (code == MARKER) {  // fill byte
            ++found.all;
            ++at;
            continue;
        }
        if (in_scan && code == 0) {  // a stuffed 0xFF of the data
            at += 2;
            continue;
        }
        // in_scan is left as it is, so coded data go on after a restart marker.
        if (stands_alone(code)) {
            found.all += 2;
            at += 2;
            continue;
        }
        if (at + 4 > size)
            break;
        // The length counts its own two bytes but not the marker: 00 43 is 67, and the segment
        // adds 69.
        const size_t length = (size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        const size_t end = at + 2 + length;
        if (length < 2 || end > size)
            break;
        if (code == QUANTIZATION_TABLES)
            found.wide_tables += TABLE_ENTRIES * wide_tables_in(bytes + at + 4, length - 2);
        found.all += 2 + length;
        in_scan = code == START_OF_SCAN;
        at = end;
    }
    return found;
}
