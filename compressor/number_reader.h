// The tokenizer shared by the quantization-table and scan-script files:
// unsigned decimal numbers separated by white space, "#" comments to the end
// of the line and, in limited ways, single punctuation characters.
#pragma once

#include <cstdio>

// Reads one number. Returns true with its value and the character that ended
// it (consumed), or false with the character that is not a number (consumed),
// or EOF.
bool next_file_number(FILE* stream, int* value, int* terminator);

// Reads one number and classifies what follows it: ' ' (white space or one
// other character such as a comma), ';', ':' or EOF.
bool next_scan_number(FILE* stream, int* value, int* separator);
