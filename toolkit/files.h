// Opening input files and reading binary fields from them.
#pragma once

#include <cstdio>

// Opens path for reading bytes; "-" is the process's standard input stream
// itself. Fatal, naming the file and the system's reason, when it cannot be
// opened (or is a directory).
FILE* pm_openr(const char* path);

// Closes a stream from pm_openr, standard input included.
void pm_close(FILE* stream);

// Reads two bytes, most significant first. Returns 0, or -1 when the stream
// ended or failed before both bytes arrived (value is then left untouched).
int pm_readbigshort(FILE* stream, short* value);
