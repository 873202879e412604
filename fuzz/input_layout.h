// How each harness turns its input bytes into a case: the first bytes choose
// options, the rest is the data. Shared with the test that replays the kept
// regression inputs through the whole program, so both read a file alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


namespace fuzz {

// PNM reader: byte 0 options, byte 1 a read size, then the image bytes.
namespace pnm_options {
constexpr unsigned GROUP_SHIFT = 0;         // bits 0-1: rows a read asks for, 1 + this (groups as the reading thread takes)
constexpr unsigned GROUP_MASK = 0x03;
constexpr unsigned SHORT_READS = 0x04;      // the data arrives a few bytes per read(2), as from a pipe
constexpr unsigned ROW_PAST_END = 0x08;     // ask for one row more than the header has
constexpr unsigned BACKGROUND_SHIFT = 4;    // bits 4-5: what PAM alpha goes over: white, black, #3366cc, #ff8000
constexpr unsigned BACKGROUND_MASK = 0x03;
}  // namespace pnm_options

struct PnmCase {
    unsigned options = 0;
    size_t read_size = 1;  // with SHORT_READS: the most one read(2) hands over, 1 to 256
    std::string bytes;     // what the stream holds
};

// With SHORT_READS the stream is a file descriptor whose every read hands
// over at most read_size bytes, so refills happen inside header numbers,
// comments, plain samples and raw pixels without inputs the size of the
// reader's buffer.
inline PnmCase decode_pnm_case(const uint8_t* data, size_t size)
{
    PnmCase result;
    if (size < 2)
        return result;
    result.options = data[0];
    result.read_size = size_t{data[1]} + 1;
    result.bytes.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    return result;
}

// Parameter files: byte 0 options, byte 1 a quality (0: none given), then the
// file's contents.
namespace param_options {
constexpr unsigned MODE = 0x03;  // what reads the file, below
constexpr unsigned MODE_FILE_NUMBERS = 0;
constexpr unsigned MODE_SCAN_NUMBERS = 1;
constexpr unsigned MODE_QUANT_TABLES = 2;
constexpr unsigned MODE_SCAN_SCRIPT = 3;
constexpr unsigned FORCE_BASELINE = 0x04;
constexpr unsigned COLOUR = 0x08;        // a three-component compressor, else one
constexpr unsigned PROGRESSIVE = 0x10;   // simple progression before the scan script
constexpr unsigned COMPRESS = 0x20;      // then compress a small image with the result
}  // namespace param_options

struct ParamCase {
    unsigned options = 0;
    unsigned quality = 0;
    std::string contents;
};

inline ParamCase decode_param_case(const uint8_t* data, size_t size)
{
    ParamCase result;
    if (size < 2)
        return result;
    result.options = data[0];
    result.quality = data[1];
    result.contents.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    return result;
}

// Per-component lists: byte 0 options, then the slot list, a NUL, and the
// sampling-factor list (up to the next NUL or the end).
namespace component_options {
constexpr unsigned COLOUR = 0x01;
}  // namespace component_options

struct ComponentCase {
    unsigned options = 0;
    std::string slots;
    std::string factors;
};

inline ComponentCase decode_component_case(const uint8_t* data, size_t size)
{
    ComponentCase result;
    if (size < 1)
        return result;
    result.options = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t split = rest.find('\0');
    result.slots = rest.substr(0, split);
    if (split != std::string::npos) {
        std::string tail = rest.substr(split + 1);
        result.factors = tail.substr(0, tail.find('\0'));
    }
    return result;
}

// Command line: byte 0 options, byte 1 the image size, then the arguments
// (after the program name) separated by NUL bytes.
namespace command_options {
constexpr unsigned INIT = 0x01;      // pnm_init first, unless it would end the process
constexpr unsigned COMPRESS = 0x02;  // then configure a compressor and encode a small image
constexpr unsigned FORMAT_SHIFT = 2; // bits 2-4: the input format, modulo 6
}  // namespace command_options

struct CommandCase {
    unsigned options = 0;
    int width = 1;
    int height = 1;
    int format_code = 0x5031;
    std::vector<std::string> arguments;  // without the program name
};

inline CommandCase decode_command_case(const uint8_t* data, size_t size)
{
    CommandCase result;
    if (size < 2)
        return result;
    result.options = data[0];
    result.width = 1 + (data[1] & 0x0f);
    result.height = 1 + (data[1] >> 4);
    result.format_code = 0x5031 + static_cast<int>((data[0] >> command_options::FORMAT_SHIFT) & 0x07) % 6;
    std::string current;
    bool any = false;
    for (size_t i = 2; i < size; ++i) {
        any = true;
        if (data[i] == '\0') {
            result.arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (any)
        result.arguments.push_back(current);
    return result;
}

// Marker files: byte 0 options, then the contents of the file --exif or --icc names.
// The file's kind: METADATA before XMP before ICC; none of them: an Exif file.
namespace marker_options {
constexpr unsigned ICC = 0x01;       // an ICC profile file (--icc)
constexpr unsigned WRITE = 0x02;     // also write it into a small JPEG through insert_extra_markers
constexpr unsigned XMP = 0x04;       // an XMP packet file (--xmp)
constexpr unsigned METADATA = 0x08;  // a JPEG to copy metadata from (--metadata)
constexpr unsigned KINDS_SHIFT = 4;  // bits 4-6 with METADATA: the kinds gathered (kMetadataExif...), 0: all
constexpr unsigned KINDS_MASK = 0x07;
}  // namespace marker_options

struct MarkerCase {
    unsigned options = 0;
    std::string contents;
};

inline MarkerCase decode_marker_case(const uint8_t* data, size_t size)
{
    MarkerCase result;
    if (size < 1)
        return result;
    result.options = data[0];
    result.contents.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    return result;
}

// Whole conversion: byte 0 chooses which files the command line names, then
// sections, each a two-byte little-endian length and that many bytes (cut
// short at the end of the input): the arguments after the program name
// separated by NUL, then the contents of each file chosen, in the order of the
// flags below. What remains is the image.
namespace conversion_options {
constexpr unsigned QTABLES = 0x01;  // --qtables FILE
constexpr unsigned SCANS = 0x02;    // --scans FILE
constexpr unsigned EXIF = 0x04;     // --exif FILE
constexpr unsigned ICC = 0x08;      // --icc FILE
// --comment of 65533 bytes, the most a marker holds, plus bits 5-7 of byte 0:
// at the limit, or up to 7 bytes past it, where the run is refused up front.
constexpr unsigned LONG_COMMENT = 0x10;
constexpr unsigned LONG_COMMENT_EXCESS_SHIFT = 5;
constexpr size_t LONG_COMMENT_BASE = 65533;
}  // namespace conversion_options

struct ConversionCase {
    unsigned options = 0;
    std::vector<std::string> arguments;  // without the program name or the file options
    std::string qtables;
    std::string scans;
    std::string exif;
    std::string icc;
    std::string image;
};

inline ConversionCase decode_conversion_case(const uint8_t* data, size_t size)
{
    ConversionCase result;
    if (size < 1)
        return result;
    result.options = data[0];
    size_t at = 1;
    auto section = [&] {
        size_t length = 0;
        if (at < size)
            length = data[at++];
        if (at < size)
            length |= size_t{data[at++]} << 8;
        length = std::min(length, size - at);
        std::string bytes(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return bytes;
    };
    const std::string arguments = section();
    if (!arguments.empty()) {
        size_t start = 0;
        for (;;) {
            const size_t stop = arguments.find('\0', start);
            result.arguments.push_back(arguments.substr(start, stop - start));
            if (stop == std::string::npos)
                break;
            start = stop + 1;
        }
    }
    namespace flags = conversion_options;
    if (result.options & flags::QTABLES)
        result.qtables = section();
    if (result.options & flags::SCANS)
        result.scans = section();
    if (result.options & flags::EXIF)
        result.exif = section();
    if (result.options & flags::ICC)
        result.icc = section();
    result.image.assign(reinterpret_cast<const char*>(data + at), size - at);
    return result;
}

// The arguments the program is given for a conversion case: the file options
// first, naming the paths given (empty: that file is not chosen), then the
// case's own arguments.
inline std::vector<std::string> conversion_arguments(const ConversionCase& input, const std::string& qtables,
                                                     const std::string& scans, const std::string& exif,
                                                     const std::string& icc)
{
    std::vector<std::string> arguments;
    namespace flags = conversion_options;
    if (input.options & flags::QTABLES)
        arguments.push_back("--qtables=" + qtables);
    if (input.options & flags::SCANS)
        arguments.push_back("--scans=" + scans);
    if (input.options & flags::EXIF)
        arguments.push_back("--exif=" + exif);
    if (input.options & flags::ICC)
        arguments.push_back("--icc=" + icc);
    if (input.options & flags::LONG_COMMENT) {
        const size_t excess = (input.options >> flags::LONG_COMMENT_EXCESS_SHIFT) & 0x07;
        arguments.push_back("--comment=" + std::string(flags::LONG_COMMENT_BASE + excess, 'c'));
    }
    arguments.insert(arguments.end(), input.arguments.begin(), input.arguments.end());
    return arguments;
}

}  // namespace fuzz
