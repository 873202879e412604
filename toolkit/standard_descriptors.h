// Descriptors 0, 1 and 2, made safe before the program opens anything.
#pragma once

struct StandardDescriptors {
    bool input_closed = false;
    bool output_closed = false;
    bool error_closed = false;
};

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that no
// file the program opens later can take its number (the JPEG's temporary file
// on descriptor 2 would collect the messages). /dev/null is opened in the
// contrary mode: reading a closed standard input and writing a closed
// standard output or error still fail with EBADF, as they did while closed.
// Returns which were closed. Call before anything else opens a file.
StandardDescriptors pm_guard_standard_descriptors();
