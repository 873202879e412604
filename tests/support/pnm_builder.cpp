/*
 * Builds sample arrays by plain arithmetic, writes them out as PNM or PAM bytes, and works out the
 * samples expected after rescaling or compositing. The functions share no state, so equal
 * arguments give equal results. Samples are made in the order row, column, channel, and the
 * writers read the vector straight through in that order. They do not check it: it must hold width
 * * height * channels values, none above maxval.
 */
#include "support/pnm_builder.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "support/pnm_header_text.h"

TestImage patterned_image(int width, int height, int channels, unsigned maxval)
{
    TestImage image{width, height, channels, maxval, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The x * y term makes the step between neighbours 7919 + y, so it differs from
                // row to row. With maxval 255, channel 0 is 0 at (0,0), 7919 % 256 = 239 at (1,0)
                // and 104729 % 256 = 25 at (0,1). With maxval 1 it is 0 only where x and y are
                // both even.
                const unsigned long mix = 7919UL * static_cast<unsigned long>(x) +
                                          104729UL * static_cast<unsigned long>(y) +
                                          1299709UL * static_cast<unsigned long>(c) +
                                          static_cast<unsigned long>(x * y);
                image.samples.push_back(static_cast<unsigned>(mix % (maxval + 1UL)));
            }
    return image;
}

TestImage noise_image(int width, int height, int channels, unsigned maxval, unsigned seed)
{
    TestImage image{width, height, channels, maxval, {}};
    image.samples.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels));
    // Unsigned arithmetic wraps by definition, so the sequence is repeatable; the added 1 gives
    // seed 0 a nonzero start.
    unsigned state = seed * 2654435761u + 1;
    for (unsigned& v : image.samples) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after few steps, so 12 are dropped before the
        // remainder is taken.
        v = (state >> 12) % (maxval + 1);
    }
    return image;
}

std::string to_pnm(const TestImage& image, char magic)
{
    const bool bitmap = magic == '1' || magic == '4';
    const bool raw = magic >= '4';
    std::string out = pnm_header_text(magic, image.width, image.height, image.maxval);
    size_t at = 0;
    for (int y = 0; y < image.height; ++y) {
        if (bitmap && raw) {
            unsigned char byte = 0;
            int bits = 0;
            for (int x = 0; x < image.width; ++x) {
                // The leftmost pixel ends in the highest bit. Samples 0 1 0 1 0 give the bits
                // 10101.
                byte = static_cast<unsigned char>((byte << 1) | (image.samples[at++] ? 0 : 1));
                if (++bits == 8) {
                    out += static_cast<char>(byte);
                    byte = 0;
                    bits = 0;
                }
            }
            // A row that ends inside a byte is padded with zero bits on the right: 10101 becomes
            // 10101000. The next row starts a fresh byte.
            if (bits)
                out += static_cast<char>(byte << (8 - bits));
            continue;
        }
        for (int x = 0; x < image.width * image.channels; ++x) {
            const unsigned v = image.samples[at++];
            if (bitmap) {
                out += v ? "0 " : "1 ";
            } else if (!raw) {
                out += std::to_string(v) + (x + 1 < image.width * image.channels ? " " : "");
            } else if (image.maxval < 256) {
                out += static_cast<char>(v);
            } else {
                // High byte first: 1000 is written as 03 E8.
                out += static_cast<char>(v >> 8);
                out += static_cast<char>(v & 0xFF);
            }
        }
        // Raw rasters get no newline, since a reader would take it for a sample.
        if (!raw)
            out += "\n";
    }
    return out;
}

ReferenceImage rescaled_to_8_bits(const TestImage& image)
{
    ReferenceImage out{image.width, image.height, image.channels, {}};
    // lround takes halves away from zero: 500 of maxval 1000 is 127.5 and becomes 128. maxval must
    // not be 0.
    for (unsigned v : image.samples)
        out.samples.push_back(
            static_cast<uint8_t>(std::lround(v * 255.0 / static_cast<double>(image.maxval))));
    return out;
}

int pnm_channels(char magic)
{
    return magic == '3' || magic == '6' ? 3 : 1;
}

std::string pnm_image(char magic, int width, int height, unsigned maxval)
{
    const bool bitmap = magic == '1' || magic == '4';
    // to_pnm only asks whether a bitmap sample is zero, so a larger maxval here would leave hardly
    // any black.
    return to_pnm(patterned_image(width, height, pnm_channels(magic), bitmap ? 1 : maxval), magic);
}

std::string to_pam(const TestImage& image, const std::string& tuple_type)
{
    std::string out = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) +
                      "\nDEPTH " + std::to_string(image.channels) + "\nMAXVAL " + std::to_string(image.maxval) + "\n";
    if (!tuple_type.empty())
        out += "TUPLTYPE " + tuple_type + "\n";
    out += "ENDHDR\n";
    for (const unsigned v : image.samples) {
        if (image.maxval > 255)
            out += static_cast<char>(v >> 8);
        out += static_cast<char>(v & 0xFF);
    }
    return out;
}

namespace pnm_builder_parts {

// round(numerator / denominator), halves up, in integers.
uint64_t rounded_quotient(uint64_t numerator, uint64_t denominator)
{
    // The doubled remainder decides: 10 / 4 is 2 remainder 2, and 4 >= 4 rounds it up to 3.
    return numerator / denominator + (2 * (numerator % denominator) >= denominator ? 1 : 0);
}

}  // namespace pnm_builder_parts

TestImage composited(const TestImage& with_alpha, const TestColour& colour)
{
    using pnm_builder_parts::rounded_quotient;
    const int colours = with_alpha.channels - 1;
    const uint64_t maxval = with_alpha.maxval;
    std::vector<uint64_t> background;
    if (colours == 1) {
        // The weights add up to 1000, so white stays 255. The grey is rounded to 8 bits before it
        // is scaled, and this order matters: pure red gives 76, hence 19532 at maxval 65535, where
        // a single rounding would give 19595.
        const uint64_t grey = rounded_quotient(299u * colour.red + 587u * colour.green + 114u * colour.blue, 1000);
        background.push_back(rounded_quotient(grey * maxval, 255));
    } else {
        for (const unsigned c : {colour.red, colour.green, colour.blue})
            background.push_back(rounded_quotient(c * maxval, 255));
    }
    TestImage out{with_alpha.width, with_alpha.height, colours, with_alpha.maxval, {}};
    const size_t pixels = static_cast<size_t>(with_alpha.width) * static_cast<size_t>(with_alpha.height);
    for (size_t p = 0; p < pixels; ++p) {
        // colours is also the index of the last channel, the alpha.
        const uint64_t a = with_alpha.samples[p * static_cast<size_t>(with_alpha.channels) + static_cast<size_t>(colours)];
        for (int c = 0; c < colours; ++c) {
            const uint64_t v = with_alpha.samples[p * static_cast<size_t>(with_alpha.channels) + static_cast<size_t>(c)];
            // With maxval 255, v 100, alpha 128 and background 255 this is (12800 + 32385) / 255,
            // rounded to 177. Alpha must not exceed maxval, or the unsigned subtraction wraps.
            out.samples.push_back(
                static_cast<unsigned>(rounded_quotient(v * a + background[static_cast<size_t>(c)] * (maxval - a), maxval)));
        }
    }
    return out;
}
