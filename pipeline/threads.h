// How many threads a run may use.
#pragma once

// The most threads one run starts: images side by side, or bands of one image.
constexpr unsigned MAX_THREADS = 64;

// The processors this process may run on.
unsigned available_cores();

// The threads one image may use: asked (--jobs; 0 when not given) or else
// every available core, at most MAX_THREADS; 1 whatever was asked when the
// environment variable JFIFENC_THREADS is "1" (threads_setting, nullptr
// when unset).
unsigned image_threads(int asked, unsigned cores, const char* threads_setting);
