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
        if (first != 'P' || second < '1' || second > '6')
            return false;
        ++at_;
        if (!separator_follows())
            return false;
        kind_ = second;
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

    // The next row's samples (three per pixel, grey repeated), or false.
    bool row(int width, unsigned caller_maxval, std::vector<uint32_t>* samples)
    {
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

    bool field(uint64_t limit, uint64_t* value)
    {
        skip_separators();
        if (!is_digit(peek()))
            return false;
        uint64_t v = 0;
        while (is_digit(peek())) {
            v = std::min<uint64_t>(v * 10 + static_cast<unsigned>(peek() - '0'), limit + 1);
            ++at_;
        }
        *value = v;
        return v >= 1 && v <= limit && separator_follows();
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

    const std::string& bytes_;
    size_t at_ = 0;
    int kind_ = 0;
    unsigned header_maxval_ = 1;
    int height_ = 0;
    int rows_read_ = 0;
    size_t bitmap_bytes_left_ = 0;
    unsigned bit_ = 0;
};

}  // namespace fuzz
