/*
 * Opens a terminal pair and holds both descriptors, reading and typing through the master one.
 * Reading to the end needs this process's copy of the program's side closed first, which rest()
 * sees to.
 */
#include "support/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal(Mode mode)
{
    if (openpty(&master_, &side_, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    if (mode == Mode::raw) {
        termios settings{};
        tcgetattr(side_, &settings);
        cfmakeraw(&settings);
        tcsetattr(side_, TCSANOW, &settings);
    }
}

PseudoTerminal::~PseudoTerminal()
{
    close_side();
    close(master_);
}

void PseudoTerminal::close_side()
{
    if (side_ >= 0)
        close(side_);
    // Both rest() and the destructor may come here; without the -1 the second call could close an
    // unrelated file that got the same number.
    side_ = -1;
}

std::string PseudoTerminal::take(int milliseconds)
{
    std::string text;
    char buffer[4096];
    // A hang-up also makes poll return above 0, so the read below runs and ends the loop.
    for (pollfd ready{master_, POLLIN, 0}; poll(&ready, 1, milliseconds) > 0; milliseconds = 0) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EIO: no copy of the program's side is open any more
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

std::string PseudoTerminal::rest()
{
    close_side();
    return take(1000);
}

void PseudoTerminal::type(const std::string& text)
{
    // write may take only part of the text, so the loop goes on from where it stopped.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(master_, text.data() + done, text.size() - done);
        if (n <= 0)
            throw std::runtime_error("writing to the pseudo-terminal failed");
        done += static_cast<size_t>(n);
    }
}
