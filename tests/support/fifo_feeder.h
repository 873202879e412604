// Feeding a program through a FIFO at the pace a test chooses, to reach it
// half-way through an image.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

void pause_ms(long milliseconds);

// Polls condition every 10 ms until it holds or milliseconds have passed;
// returns whether it held.
bool wait_for(const std::function<bool()>& condition, long milliseconds = 10000);

// Starts a thread that feeds the first half of image into fifo once the
// program (pid) has opened it, waits until the program has taken it all and
// waits for more, runs mid_image, sends signal_number (signalled: whether it
// went), and closes the FIFO half a second later. fifo and image must outlive
// the thread.
std::thread feed_half_then_signal(const std::string& fifo, const std::string& image, pid_t pid, int signal_number,
                                  const std::function<void()>& mid_image, bool& signalled);
