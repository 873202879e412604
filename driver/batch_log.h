// --log=FILE: a line of JSON for each image of a batch (JSON Lines), for
// scripts to read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What became of one image.
struct ImageRecord {
    std::string input;
    std::string output;
    const char* status = "failed";  // "converted", "warned", "skipped" or "failed"
    std::string message;            // what the image wrote on standard error, as written ("" for none)
    int width = 0;                  // 0 (null in the log): its header was not read
    int height = 0;
    uint64_t bytes_in = 0;   // the image file's size when converted; 0 when skipped or not a regular file
    uint64_t bytes_out = 0;  // the JPEG's size; 0 when none was written
    uint64_t milliseconds = 0;
};

// text as a JSON string, quotes included. Valid UTF-8 is kept as it is;
// '"', '\\' and control characters are escaped (\n, \t, \r, \b, \f, else
// \u00XX, DEL too); a byte that is not part of valid UTF-8 is written as
// \u00XX with XX its value (80 to FF). Since no valid character is ever
// escaped in that range, each such escape in the file stands for one raw
// byte of the name, and the name's bytes can be told back exactly.
std::string json_string(std::string_view text);

// {"input":...,"output":...,"status":...,"message":...,"width":...,
// "height":...,"bytes_in":...,"bytes_out":...,"milliseconds":...} and a
// line end; width and height are null when unknown.
std::string log_line(const ImageRecord& record);
