// The command line that fills the options record.
#pragma once

#include "compressor/conversion_options.h"

// Fills options from the argument vector as pnm_init left it. Returns only
// when every check passed; any fault ends the process with a message.
void interpret_command_line(int count, char** vector, ConversionOptions* options);
