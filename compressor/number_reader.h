// The tokenizer shared by the quantization-table and scan-script files:
// unsigned decimal numbers separated by white space, "#" comments to the end
// of the line and, in limited ways, single punctuation characters.
#pragma once

#include <cstdio>

// The file being read. A read that fails is not the end of the file: its
// reason is kept here, and every read after it gives EOF without touching
// the stream, so the caller can report the reason once the reader returns.
struct NumberSource {
    FILE* stream;
    int read_error = 0;  // the errno of the read that failed; 0 while none has
};

// Reads one number. Returns true with its value and the character that ended
// it (consumed), or false with the character that is not a number (consumed),
// or EOF (the end of the file, or a failed read: see read_error).
bool next_file_number(NumberSource& source, int* value, int* terminator);

// Reads one number and classifies what follows it: ' ' (white space or one
// other character such as a comma), ';', ':' or EOF.
bool next_scan_number(NumberSource& source, int* value, int* separator);
