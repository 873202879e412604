// The program: the command line, then one conversion or several.
#pragma once

// Interprets the command line, converts the image (or each of the images)
// and ends the process with the status.
[[noreturn]] void run_program(int count, char** vector);
