#include "toolkit/option_parser.h"

void optParseOptions2(int*, char**, OptionSettings, unsigned long) {}
