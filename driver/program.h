// The program: the command line, then one conversion or several.
#pragma once

// Interprets the command line, converts the image (or each of the images)
// and returns the exit status, for main to return.
int run_program(int count, char** vector);
