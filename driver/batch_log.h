// --log=FILE: a line of JSON for each image of a batch (JSON Lines), for
// scripts to read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What became of one image.
struct ImageRecord {
    std::string input;
    std::string output;                // "" (null in the log): no JPEG was named, as for a folder a walk could not read
    const char* status = "failed";  // "converted", "warned", "skipped" or "failed"
    std::string message;            // what the image wrote on standard error, as written ("" for none)
    int width = 0;                  // 0 (null in the log): its header was not read
    int height = 0;
    uint64_t bytes_in = 0;   // the image file's size when converted; 0 when skipped or not a regular file
    uint64_t bytes_out = 0;  // the JPEG's size; 0 when none was written
    uint64_t milliseconds = 0;
};

// Whether text is valid UTF-8 throughout (no overlong form, surrogate, or
// code point above U+10FFFF).
bool is_utf8(std::string_view text);

// text as a JSON string, quotes included, always valid UTF-8: valid UTF-8 is
// kept as it is; '"', '\\' and control characters are escaped (\n, \t, \r,
// \b, \f, else \u00XX, DEL too); what is not valid UTF-8 is written as
// U+FFFD, one for each maximal part of a sequence that cannot be completed
// (as Unicode recommends, and as Python's and browsers' decoders do), so
// every JSON reader reads the same characters.
std::string json_string(std::string_view text);

// bytes in base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

// {"input":...,"output":...,"status":...,"message":...,"width":...,
// "height":...,"bytes_in":...,"bytes_out":...,"milliseconds":...} and a
// line end; width and height are null when unknown, output when empty.
// A name that is not valid UTF-8 reads there with U+FFFD in place of its
// faulty bytes, and also comes whole, in base64, as "input_bytes" (after
// "input") or "output_bytes" (after "output").
std::string log_line(const ImageRecord& record);
