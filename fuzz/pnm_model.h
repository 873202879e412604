// An independent, byte-at-a-time reading of a PNM stream by the rules the
// reader documents, for the reader's harness to compare against:
//
// - Header: "P1".."P6", then width, height and (except for bitmaps) maxval as
//   unsigned decimal numbers in 1..INT_MAX (maxval 1..65535). Fields are
//   separated by white space and "#" comments running to a line feed or
//   carriage return (not consumed); every field, the magic number included,
//   must be followed by such a separator or the end of the data. A raw header
//   ends with one more character, after an optional comment.
// - Plain rows: numbers (bitmaps: single digits 0 and 1, with or without
//   white space) separated by white space and comments; any other byte before
//   a sample, or the end of the data, fails. Numbers stop growing just above
//   65535. The image's last number (not a bitmap's last digit) must itself be
//   followed by white space, a comment or the end of the data.
// - Raw rows: bytes, 16-bit big-endian samples when the header's maxval is
//   above 255, bitmap rows padded to whole bytes (a set bit is black).
// - A row fails when any sample exceeds the maxval it is given (the header's).
// - PAM ("P7", then a separator): lines, each after white space and comments,
//   of a name (up to white space, "#" or the end; a NUL byte is part of it)
//   and its value.
//   WIDTH, HEIGHT (1..INT_MAX), DEPTH (1..4) and MAXVAL (1..65535), each once:
//   after the name, spaces and tabs (also CR, VT, FF), then digits to a
//   separator, then such spaces, an optional comment and a line feed or the
//   end. TUPLTYPE: the rest of the line up to a line feed (NUL included), its white
//   space at either end dropped (inside, it counts as one space each), the
//   lines joined with one space. ENDHDR: then the end of its line as for a
//   number, and the raster. Any other name, or the end of the data before
//   ENDHDR, fails; so does a missing field, a known tuple type with another
//   depth, and BLACKANDWHITE(_ALPHA) with a maxval other than 1. Raw samples
//   as P5/P6, depth of them per pixel; with alpha (depth 2 or 4, the last) a
//   pixel's samples are composited over the background at maxval.
// Only whether a step fails is modelled, not its message.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class PnmModel {
public:
    explicit PnmModel(const std::string& bytes) : bytes_(bytes) {}

    struct Header {
        int width = 0;
        int height = 0;
        unsigned maxval = 0;
        int format = 0;
    };

    // False where the reader must fail.
    bool header(Header* header)
    {
        const int first = peek();
        if (first < 0)
            return false;
        ++at_;
        const int second = peek();
        if (first != 'P' || second < '1' || second > '7')
            return false;
        ++at_;
        if (!separator_follows())
            return false;
        kind_ = second;
        if (kind_ == '7')
            return pam_header(header);
        uint64_t width = 0;
        uint64_t height = 0;
        uint64_t maxval = 1;
        if (!field(INT_MAX, &width) || !field(INT_MAX, &height))
            return false;
        if (!bitmap() && !field(65535, &maxval))
            return false;
        if (raw()) {
            if (peek() == '#')
                skip_comment();
            if (peek() >= 0)
                ++at_;
        }
        header->width = static_cast<int>(width);
        header->height = static_cast<int>(height);
        header->maxval = static_cast<unsigned>(maxval);
        header->format = 0x5000 | second;
        header_maxval_ = header->maxval;
        height_ = header->height;
        return true;
    }

    // The 8-bit background PAM pixels with alpha are composited over.
    void set_background(unsigned red, unsigned green, unsigned blue)
    {
        background_[0] = red;
        background_[1] = green;
        background_[2] = blue;
    }

    // The next row's samples (three per pixel, grey repeated), or false.
    bool row(int width, unsigned caller_maxval, std::vector<uint32_t>* samples)
    {
        if (kind_ == '7')
            return pam_row(width, caller_maxval, samples);
        const size_t w = static_cast<size_t>(width);
        samples->assign(3 * w, 0);
        const size_t channels = (kind_ == '3' || kind_ == '6') ? 3 : 1;
        for (size_t x = 0; x < w; ++x) {
            for (size_t c = 0; c < channels; ++c) {
                uint32_t value = 0;
                if (!sample(w, x, &value))
                    return false;
                (*samples)[3 * x + (channels == 3 ? c : 0)] = value;
                if (channels == 1)
                    (*samples)[3 * x + 1] = (*samples)[3 * x + 2] = value;
            }
        }
        if (kind_ == '4')
            at_ += bitmap_bytes_left_;  // the padding bits of the last byte
        bitmap_bytes_left_ = 0;
        bit_ = 0;
        if (++rows_read_ == height_ && (kind_ == '2' || kind_ == '3') && w > 0 && !separator_follows())
            return false;
        return std::all_of(samples->begin(), samples->end(), [&](uint32_t v) { return v <= caller_maxval; });
    }

private:
    int peek() const { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_]) : -1; }
    static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    static bool is_digit(int c) { return c >= '0' && c <= '9'; }
    bool bitmap() const { return kind_ == '1' || kind_ == '4'; }
    bool raw() const { return kind_ >= '4'; }

    void skip_comment()
    {
        ++at_;
        while (peek() >= 0 && peek() != '\n' && peek() != '\r')
            ++at_;
    }

    bool separator_follows() const
    {
        const int c = peek();
        return c < 0 || is_space(c) || c == '#';
    }

    // Leaves at_ on a byte that is neither white space nor a comment.
    void skip_separators()
    {
        for (;;) {
            if (is_space(peek()))
                ++at_;
            else if (peek() == '#')
                skip_comment();
            else
                return;
        }
    }

    // The digits here, saturated at limit + 1 so that no length wraps.
    uint64_t digits(uint64_t limit)
    {
        uint64_t v = 0;
        while (is_digit(peek())) {
            v = std::min<uint64_t>(v * 10 + static_cast<unsigned>(peek() - '0'), limit + 1);
            ++at_;
        }
        return v;
    }

    bool field(uint64_t limit, uint64_t* value)
    {
        skip_separators();
        if (!is_digit(peek()))
            return false;
        *value = digits(limit);
        return *value >= 1 && *value <= limit && separator_follows();
    }

    bool sample(size_t width, size_t x, uint32_t* value)
    {
        switch (kind_) {
        case '1':
            skip_separators();
            if (peek() != '0' && peek() != '1')
                return false;
            *value = static_cast<uint32_t>(peek() - '0') ^ 1u;
            ++at_;
            return true;
        case '2':
        case '3': {
            skip_separators();
            if (!is_digit(peek()))
                return false;
            uint64_t v = 0;
            while (is_digit(peek())) {
                v = std::min<uint64_t>(v * 10 + static_cast<unsigned>(peek() - '0'), 65536);
                ++at_;
            }
            *value = static_cast<uint32_t>(v);
            return true;
        }
        case '4': {
            if (x == 0) {
                bitmap_bytes_left_ = (width + 7) / 8;
                if (bytes_.size() - at_ < bitmap_bytes_left_)
                    return false;
            }
            const unsigned char byte = static_cast<unsigned char>(bytes_[at_]);
            *value = ((byte >> (7 - bit_)) & 1u) ^ 1u;
            if (++bit_ == 8) {
                bit_ = 0;
                ++at_;
                --bitmap_bytes_left_;
            }
            return true;
        }
        default: {
            const size_t size = header_maxval_ > 255 ? 2 : 1;
            if (bytes_.size() - at_ < size)
                return false;
            uint32_t v = static_cast<unsigned char>(bytes_[at_]);
            if (size == 2)
                v = v << 8 | static_cast<unsigned char>(bytes_[at_ + 1]);
            at_ += size;
            *value = v;
            return true;
        }
        }
    }

    // ---- PAM ----

    static bool is_line_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

    void skip_line_spaces()
    {
        while (is_line_space(peek()))
            ++at_;
    }

    bool end_of_line()
    {
        skip_line_spaces();
        if (peek() == '#')
            skip_comment();
        if (peek() == '\n') {
            ++at_;
            return true;
        }
        return peek() < 0;
    }

    bool pam_number(uint64_t limit, uint64_t* value)
    {
        if (*value != 0)
            return false;
        skip_line_spaces();
        if (!is_digit(peek()))
            return false;
        *value = digits(limit);
        return *value >= 1 && *value <= limit && separator_follows() && end_of_line();
    }

    bool pam_header(Header* header)
    {
        uint64_t width = 0, height = 0, depth = 0, maxval = 0;
        bool typed = false;
        std::string type;
        for (;;) {
            skip_separators();
            if (peek() < 0)
                return false;
            std::string name;
            while (peek() >= 0 && !is_space(peek()) && peek() != '#')
                name += static_cast<char>(bytes_[at_++]);
            if (name == "ENDHDR") {
                if (!end_of_line())
                    return false;
                break;
            }
            if (peek() < 0)
                return false;
            bool good = true;
            if (name == "WIDTH")
                good = pam_number(INT_MAX, &width);
            else if (name == "HEIGHT")
                good = pam_number(INT_MAX, &height);
            else if (name == "DEPTH")
                good = pam_number(4, &depth);
            else if (name == "MAXVAL")
                good = pam_number(65535, &maxval);
            else if (name == "TUPLTYPE") {
                skip_line_spaces();
                std::string text;
                while (peek() >= 0 && peek() != '\n') {
                    text += is_line_space(peek()) ? ' ' : static_cast<char>(bytes_[at_]);
                    ++at_;
                }
                if (peek() == '\n')
                    ++at_;
                while (!text.empty() && text.back() == ' ')
                    text.pop_back();
                type += (typed ? " " : "") + text;
                typed = true;
            } else
                good = false;
            if (!good)
                return false;
        }
        if (width == 0 || height == 0 || depth == 0 || maxval == 0)
            return false;
        const struct {
            const char* name;
            uint64_t depth;
            bool bitmap;
        } known[] = {{"BLACKANDWHITE", 1, true},       {"GRAYSCALE", 1, false},      {"RGB", 3, false},
                     {"BLACKANDWHITE_ALPHA", 2, true}, {"GRAYSCALE_ALPHA", 2, false}, {"RGB_ALPHA", 4, false}};
        for (const auto& k : known)
            if (type == k.name && (depth != k.depth || (k.bitmap && maxval != 1)))
                return false;
        header->width = static_cast<int>(width);
        header->height = static_cast<int>(height);
        header->maxval = static_cast<unsigned>(maxval);
        header->format = 0x5037;
        header_maxval_ = header->maxval;
        height_ = header->height;
        depth_ = static_cast<size_t>(depth);
        return true;
    }

    static uint64_t rounded(uint64_t numerator, uint64_t denominator)
    {
        return numerator / denominator + (2 * (numerator % denominator) >= denominator ? 1 : 0);
    }

    bool pam_row(int width, unsigned caller_maxval, std::vector<uint32_t>* samples)
    {
        const size_t w = static_cast<size_t>(width);
        samples->assign(3 * w, 0);
        const size_t colours = depth_ >= 3 ? 3 : 1;
        const bool alpha = depth_ % 2 == 0;
        const uint64_t m = header_maxval_;
        uint64_t background[3];
        if (colours == 1)
            background[0] = rounded(rounded(299 * background_[0] + 587 * background_[1] + 114 * background_[2], 1000) * m, 255);
        else
            for (size_t c = 0; c < 3; ++c)
                background[c] = rounded(background_[c] * m, 255);
        bool over = false;
        for (size_t x = 0; x < w; ++x) {
            uint32_t pixel[4] = {};
            for (size_t c = 0; c < depth_; ++c) {
                if (!sample(w, x, &pixel[c]))
                    return false;
                over = over || pixel[c] > caller_maxval;
            }
            for (size_t c = 0; c < colours; ++c) {
                uint64_t v = pixel[c];
                if (alpha && !over) {
                    const uint64_t a = pixel[colours];
                    v = rounded(v * a + background[c] * (m - a), m);
                }
                (*samples)[3 * x + c] = static_cast<uint32_t>(v);
                if (colours == 1)
                    (*samples)[3 * x + 1] = (*samples)[3 * x + 2] = static_cast<uint32_t>(v);
            }
        }
        ++rows_read_;
        return !over;
    }

    const std::string& bytes_;
    size_t depth_ = 1;
    uint64_t background_[3] = {255, 255, 255};
    size_t at_ = 0;
    int kind_ = 0;
    unsigned header_maxval_ = 1;
    int height_ = 0;
    int rows_read_ = 0;
    size_t bitmap_bytes_left_ = 0;
    unsigned bit_ = 0;
};

}  // namespace fuzz
