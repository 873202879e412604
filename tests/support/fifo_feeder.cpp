/*
 * Writes half of an image into a FIFO from a separate thread and then signals the reader, relying
 * on polling and fixed pauses.
 */
#include "support/fifo_feeder.h"

#include <csignal>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

void pause_ms(long milliseconds)
{
    // Split because tv_nsec must stay below a second: 1500 ms is 1 s and 500000000 ns.
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

bool wait_for(const std::function<bool()>& condition, long milliseconds)
{
    for (long waited = 0; waited < milliseconds; waited += 10) {
        if (condition())
            return true;
        pause_ms(10);
    }
    // A last look, for a condition that came true during the final pause.
    return condition();
}

// The thread writes signalled through a reference, so it must outlive the thread and be read only
// after join.
std::thread feed_half_then_signal(const std::string& fifo, const std::string& image, pid_t pid, int signal_number,
                                  const std::function<void()>& mid_image, bool& signalled)
{
    return std::thread([&fifo, &image, pid, signal_number, mid_image, &signalled] {
        int fd = -1;
        // The program opens the FIFO for reading once it has started.
        wait_for([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
        if (fd < 0)
            return;
        // Opening without blocking fails until there is a reader; from here on write should wait
        // for room in the pipe instead.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const size_t half = image.size() / 2;
        for (size_t written = 0; written < half;) {
            const ssize_t n = write(fd, image.data() + written, half - written);
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        pause_ms(200);  // the program has taken all of it and waits for more
        mid_image();
        signalled = kill(pid, signal_number) == 0;
        pause_ms(500);
        close(fd);
    });
}
