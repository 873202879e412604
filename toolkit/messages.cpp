/*
 * Formats diagnostics and routes each to the log current on this thread when that log gathers,
 * otherwise to standard error. The current log is a thread-local pointer that scopes set and
 * restore, and it also decides how a fatal error ends: by an exception while a log is current, by
 * exiting the process without one. The program name and the progress flag are shared by the whole
 * process. A message written directly first flushes standard output and ends an open progress
 * line, so that it starts on a line of its own.
 */
#include "toolkit/messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

const char* program_name = "jfifenc";
// Which conversion this thread works for; the log itself is the conversion's.
thread_local MessageLog* current_log = nullptr;
// Process state, not a conversion's: the signal handlers that end the process
// read it (pm_progress_line_open) to end the line the terminal shows.
std::atomic<bool> progress_line_open{false};
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers read the flag");

void end_progress_line()
{
    // The line end first: a signal in between then writes one more line end,
    // never leaves the line open.
    if (progress_line_open.load()) {
        std::fputc('\n', stderr);
        progress_line_open.store(false);
    }
}

void write_message(const char* subject, const char* format, va_list args)
{
    if (current_log && current_log->gather) {
        std::string& lines = current_log->gathered;
        // An input fault usually brings its own subject, so line_name fills in only when there is
        // none.
        const bool named = !current_log->line_name.empty() && !(subject && *subject);
        if (named)
            subject = current_log->line_name.c_str();
        lines += program_name;
        lines += ": ";
        if (subject && *subject) {
            lines += subject;
            lines += ": ";
        }
        va_list copy;
        // Measuring consumes a va_list, so it works on a copy and leaves args for the real
        // formatting below.
        va_copy(copy, args);
        const int length = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (length > 0) {
            const size_t start = lines.size();
            // One byte extra for the terminator vsnprintf writes; the second resize drops it
            // again.
            lines.resize(start + static_cast<size_t>(length) + 1);
            std::vsnprintf(lines.data() + start, static_cast<size_t>(length) + 1, format, args);
            lines.resize(start + static_cast<size_t>(length));
            if (named) {
                const std::string prefix = std::string(program_name) + ": " + current_log->line_name + ": ";
                // The search starts at this message's text, leaving earlier lines alone, and each
                // step jumps past the prefix just inserted. With line_name "a.ppm", "x\ny" becomes
                // "x\njfifenc: a.ppm: y".
                for (size_t at = start; (at = lines.find('\n', at)) != std::string::npos; at += prefix.size() + 1)
                    lines.insert(at + 1, prefix);
            }
        }
        lines += '\n';
        return;
    }
    std::fflush(stdout);  // keep our lines after anything already written, when both go to a terminal
    end_progress_line();
    std::fprintf(stderr, "%s: ", program_name);
    if (subject && *subject)
        std::fprintf(stderr, "%s: ", subject);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

[[noreturn]] void end_fatally()
{
    if (current_log)
        throw ConversionFailed{};
    std::exit(1);
}

}  // namespace

void pm_set_program_name(const char* name)
{
    // Only the pointer is kept, so the text must stay valid as long as messages are written.
    program_name = name;
}

const char* pm_program_name()
{
    return program_name;
}

// Scopes must end in the reverse order of their creation on the same thread, since each destructor
// puts back the pointer saved here. The log is not copied and must outlive the scope.
MessageScope::MessageScope(MessageLog& log) : previous_(current_log)
{
    current_log = &log;
}

MessageScope::~MessageScope()
{
    current_log = previous_;
}

MessageLog* pm_current_log()
{
    return current_log;
}

void pm_write_gathered(const std::string& lines)
{
    if (lines.empty())
        return;
    std::fflush(stdout);
    end_progress_line();
    std::fwrite(lines.data(), 1, lines.size(), stderr);
}

void pm_pass_on(const std::string& lines)
{
    if (current_log && current_log->gather)
        current_log->gathered += lines;
    else
        pm_write_gathered(lines);
}

void pm_end_fatally()
{
    end_fatally();
}

void pm_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_message(nullptr, format, args);
    va_end(args);
}

void pm_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_message(nullptr, format, args);
    va_end(args);
    end_fatally();
}

void pm_input_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_message(current_log ? current_log->input_name.c_str() : nullptr, format, args);
    va_end(args);
    end_fatally();
}

namespace {

// "jfifenc: NAME: out of memory\n" into line, which it returns the length
// of; a name too long for it is cut.
size_t format_out_of_memory(char (&line)[1024], const char* name) noexcept
{
    // The image name stops at 992 bytes of line. Its last escape can take four, reaching at most
    // 995, and the 16 bytes of ": " and the closing text then end at 1011, within 1024.
    constexpr size_t name_room = sizeof line - 32;  // the rest for the end of the line
    size_t used = 0;
    auto put = [&](const char* text) {
        for (; *text && used < sizeof line; ++text)
            line[used++] = *text;
    };
    put(program_name);
    put(": ");
    if (name && *name) {
        for (const char* c = name; *c && used < name_room; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable; a byte 0x1B becomes
            // the four characters \x1B.
            if (byte >= 0x20 && byte != 0x7F) {
                line[used++] = *c;
            } else if (*c == '\n' || *c == '\t' || *c == '\r') {
                const char escaped[] = {'\\', *c == '\n' ? 'n' : *c == '\t' ? 't' : 'r', '\0'};
                put(escaped);
            } else {
                static constexpr char digits[] = "0123456789ABCDEF";
                const char escaped[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xF], '\0'};
                put(escaped);
            }
        }
        put(": ");
    }
    put("out of memory\n");
    return used;
}

}  // namespace

void pm_out_of_memory(const char* image_name) noexcept
{
    char line[1024];
    const size_t length = format_out_of_memory(line, image_name);
    if (current_log && current_log->gather) {
        try {
            current_log->gathered.append(line, length);
            return;
        } catch (const std::bad_alloc&) {
            // A failed append leaves the gathered text unchanged, so it goes out first to keep the
            // order, and clearing it keeps it from being written twice.
            std::fwrite(current_log->gathered.data(), 1, current_log->gathered.size(), stderr);
            current_log->gathered.clear();
        }
    }
    std::fflush(stdout);
    end_progress_line();
    std::fwrite(line, 1, length, stderr);
    std::fflush(stderr);
}

void pm_progress(const char* format, ...)
{
    // Open before the text is out, for the same reason as above.
    progress_line_open.store(true);
    std::fprintf(stderr, "\r%s: ", program_name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

void pm_end_progress()
{
    end_progress_line();
}

bool pm_progress_line_open()
{
    return progress_line_open.load();
}
