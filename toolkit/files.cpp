#include "toolkit/files.h"

FILE* pm_openr(const char*) { return stdin; }
void pm_close(FILE*) {}
int pm_readbigshort(FILE*, short*) { return -1; }
