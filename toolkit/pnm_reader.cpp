#include "toolkit/pnm.h"

void pnm_readpnminit(FILE*, int*, int*, unsigned*, int*) {}
void pnm_readpnmrow(FILE*, ToolkitPixel*, int, unsigned, int) {}
ToolkitPixel* pm_allocrow(int, int) { return nullptr; }
void pm_freerow(ToolkitPixel*) {}
