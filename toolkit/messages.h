// Diagnostics: every line the program prints goes through these functions.
#pragma once

#include <string>
#include <string_view>

// One conversion's messages. A conversion makes its log current on the
// thread that runs it (MessageScope); while it is, every message goes there,
// and a fatal error ends the conversion, not the process.
struct MessageLog {
    bool gather = false;     // keep the lines in `gathered`; otherwise straight to standard error
    std::string gathered;    // whole lines, each with its prefix and line end
    std::string input_name;  // what input faults name: the file as shown, or "standard input"
    // When set (an image of a batch), the name every line it gathers carries
    // after the prefix, each line of a message of several, unless the line
    // names the input itself (pm_input_error): a batch's report says which
    // image each line is about, libjpeg's and the output's lines included.
    std::string line_name;
};

// Thrown by pm_error and pm_input_error while a log is current, after the
// message is in the log: the conversion catches it where it began, destroys
// what it made and returns status 1. It crosses only frames of ours (libjpeg's
// error exit returns through longjmp instead).
struct ConversionFailed {};

// Makes log current on this thread while it lives; scopes nest.
class MessageScope {
public:
    explicit MessageScope(MessageLog& log);
    ~MessageScope();
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;

private:
    MessageLog* previous_;
};

// The log current on this thread, or nullptr.
MessageLog* pm_current_log();

// Writes gathered lines to standard error as they are.
void pm_write_gathered(const std::string& lines);

// Passes lines gathered elsewhere (on another thread, for this conversion)
// on as if printed here: into the current log when it gathers, else to
// standard error.
void pm_pass_on(const std::string& lines);

// Writes "jfifenc: ", the formatted text and a line end to standard error.
void pm_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Like pm_message, then ends the conversion (ConversionFailed) while a log
// is current, else the process with status 1.
[[noreturn]] void pm_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A fault in the image data: like pm_error, with the current log's input
// name between the prefix and the text (none without a log, or when empty).
[[noreturn]] void pm_input_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the conversion, or the process, as pm_error does, with no message:
// the message is out already (libjpeg printed its own).
[[noreturn]] void pm_end_fatally();

// Says that memory ran out: "NAME: out of memory" for the image named (its
// control bytes escaped as pm_shown_name escapes them), "out of memory"
// alone for nullptr. The line is formed without taking memory, and goes into
// the current log when it gathers and can take it, else straight to standard
// error after the lines gathered so far. Never throws.
void pm_out_of_memory(const char* image_name = nullptr) noexcept;

// Rewrites the one progress line on standard error in place: "\r", the prefix
// and the text, no line end. The next message, or pm_end_progress, ends it.
void pm_progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
void pm_end_progress();

// Whether a progress line is open, written by pm_progress and not yet ended.
// Async-signal-safe (one lock-free atomic load): a handler of a signal that
// ends the process writes the line end itself when this says so.
bool pm_progress_line_open();

// The name printed before every message; pnm_init sets it.
void pm_set_program_name(const char* name);
const char* pm_program_name();
