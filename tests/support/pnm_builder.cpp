#include "support/pnm_builder.h"

#include <cmath>
#include <stdexcept>

#include "support/pnm_header_text.h"

TestImage patterned_image(int width, int height, int channels, unsigned maxval)
{
    TestImage image{width, height, channels, maxval, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned long mix = 7919UL * static_cast<unsigned long>(x) +
                                          104729UL * static_cast<unsigned long>(y) +
                                          1299709UL * static_cast<unsigned long>(c) +
                                          static_cast<unsigned long>(x * y);
                image.samples.push_back(static_cast<unsigned>(mix % (maxval + 1UL)));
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
                byte = static_cast<unsigned char>((byte << 1) | (image.samples[at++] ? 0 : 1));
                if (++bits == 8) {
                    out += static_cast<char>(byte);
                    byte = 0;
                    bits = 0;
                }
            }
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
                out += static_cast<char>(v >> 8);
                out += static_cast<char>(v & 0xFF);
            }
        }
        if (!raw)
            out += "\n";
    }
    return out;
}

ReferenceImage rescaled_to_8_bits(const TestImage& image)
{
    ReferenceImage out{image.width, image.height, image.channels, {}};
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
    return to_pnm(patterned_image(width, height, pnm_channels(magic), bitmap ? 1 : maxval), magic);
}
