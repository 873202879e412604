// A pseudo-terminal for one of the program's standard streams, for the
// behaviours that differ on a terminal.
#pragma once

#include <string>

class PseudoTerminal {
public:
    enum class Mode {
        raw,     // bytes pass as written ("\n" is not turned into "\r\n")
        cooked,  // a terminal as a shell leaves it: lines, Ctrl-D ends the input
    };
    explicit PseudoTerminal(Mode mode = Mode::raw);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The program's end, to dup2 onto a standard descriptor in the child;
    // -1 once closed here.
    int side() const { return side_; }
    void close_side();

    // What the program has written, waiting up to milliseconds for the first
    // byte, then taking what else is there without waiting.
    std::string take(int milliseconds);
    // Everything the program wrote, once it has ended: closes this end of
    // the program's side and reads to the end.
    std::string rest();
    // Types text, as at the keyboard.
    void type(const std::string& text);

private:
    int master_ = -1;
    int side_ = -1;
};
