#include "driver/batch_report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

void batch_summary(const BatchTotals& totals, char (&line)[256])
{
    std::snprintf(line, sizeof line,
                  "images: %zu converted, %zu skipped, %zu failed; bytes: %" PRIu64 " read, %" PRIu64
                  " written; %.2f s",
                  totals.converted, totals.skipped, totals.failed, totals.bytes_read, totals.bytes_written,
                  totals.seconds);
}

std::string time_left(uint64_t bytes_done, uint64_t bytes_total, double seconds_so_far)
{
    if (bytes_done == 0 || bytes_done > bytes_total)
        return "";
    const double left = seconds_so_far * static_cast<double>(bytes_total - bytes_done) / static_cast<double>(bytes_done);
    const auto seconds = static_cast<uint64_t>(std::llround(left));
    char text[64];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "about %" PRIu64 " s", seconds);
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "about %" PRIu64 " min %" PRIu64 " s", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "about %" PRIu64 " h %" PRIu64 " min", seconds / 3600,
                      seconds % 3600 / 60);
    return text;
}

std::string progress_line(size_t done, size_t total, const std::string& left, const std::string& name,
                          size_t columns)
{
    std::string line = std::to_string(done) + "/" + std::to_string(total);
    if (!left.empty())
        line += ", " + left + " left";
    line += ": ";
    const size_t room = columns > line.size() + 3 ? columns - line.size() : 3;
    if (name.size() <= room) {
        line += name;
    } else {
        size_t cut = name.size() - (room - 3);
        while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            ++cut;  // not inside a character
        line += "..." + name.substr(cut);
    }
    return line;
}
