// Opening input files.
#pragma once

#include <cstdio>

// Opens path for reading bytes; "-" is the process's standard input stream
// itself. Fatal, naming the file and the system's reason, when it cannot be
// opened (or is a directory).
FILE* pm_openr(const char* path);

// Closes a stream from pm_openr, standard input included.
void pm_close(FILE* stream);

