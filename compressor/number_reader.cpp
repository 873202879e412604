#include "compressor/number_reader.h"

bool next_file_number(FILE*, int*, int* terminator) { *terminator = EOF; return false; }
bool next_scan_number(FILE*, int*, int* separator) { *separator = EOF; return false; }
