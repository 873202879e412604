// What a long batch tells as it goes and once it is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BatchTotals {
    size_t converted = 0;  // warned ones included
    size_t skipped = 0;    // --update: the JPEG was newer
    size_t failed = 0;
    uint64_t bytes_read = 0;
    uint64_t bytes_written = 0;
    double seconds = 0;
};

// "images: C converted, S skipped, F failed; bytes: R read, W written; T s",
// T in seconds with two decimals, into line; formed without taking memory,
// so that it is said when memory ran short too.
void batch_summary(const BatchTotals& totals, char (&line)[256]);

// The time still to go for work done at the pace so far: bytes_done of
// bytes_total in seconds_so_far. "about N s", "about N min N s" or "about
// N h N min"; "" while nothing is done to tell the pace by.
std::string time_left(uint64_t bytes_done, uint64_t bytes_total, double seconds_so_far);

// The line --progress rewrites on a terminal: "D/N, TIME left: NAME" (or
// "D/N: NAME" while the time is unknown), NAME cut at its start ("...") so
// that the line keeps within columns.
std::string progress_line(size_t done, size_t total, const std::string& left, const std::string& name,
                          size_t columns);
