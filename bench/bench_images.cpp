/*
 * Produces the benchmark's pictures and turns them into converter input files and the matching
 * 8-bit samples. A picture comes from load_photograph, which reads a whole file and passes it to
 * decode_jpeg, or from generated_picture. write_pnm then encodes it for an InputKind, while
 * samples_for computes the pixels that file stands for. The two must agree, so they share to_grey,
 * to_1023 and bench_alpha, and both split black from white at 128; change one side only together
 * with the other.
 */
#include "bench_images.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>

#include <jpeglib.h>

#include "support/jpeg_errors.h"
#include "support/pnm_header_text.h"

namespace {

// Lets unique_ptr close the file on each way out, including the throws in write_pnm; unique_ptr
// does not call it for a null pointer.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Scales 0..255 to 0..1023, rounding to nearest: 128 gives (130944 + 127) / 255 = 514, and 255
// gives 1023.
unsigned to_1023(uint8_t v)
{
    return (v * 1023u + 127u) / 255u;
}

// Scales back to 8 bits, rounding to nearest; v must not exceed maxval. It undoes to_1023 exactly,
// since half a step of 1023 is only about an eighth of an 8-bit step: 514 gives (131070 + 511) /
// 1023 = 128.
uint8_t from_maxval(unsigned v, unsigned maxval)
{
    return static_cast<uint8_t>((v * 255u + maxval / 2) / maxval);
}

// A pixel's alpha in the PAM input with alpha: every value, in a pattern
// that changes along and across rows.
uint8_t bench_alpha(size_t x, size_t y)
{
    return static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
}

}  // namespace

bool decode_jpeg(const std::string& jpeg, Picture* picture, bool rgb)
{
    jpeg_decompress_struct info;
    JpegErrorCatcher error;
    info.err = catch_jpeg_errors(&error);
    // A jump through error.jump resumes here with a nonzero value, and the picture may by then be
    // partly filled. Keep objects with destructors out of the code below, because a longjmp that
    // skips a destructor is undefined behaviour.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // libjpeg reads straight from this buffer, so jpeg must stay unchanged until decompression
    // ends.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Must stand between reading the header, which sets a default output space, and starting
    // decompression, which uses it. A grey file left alone keeps its one component.
    if (rgb || info.jpeg_color_space != JCS_GRAYSCALE)
        info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture->width = static_cast<int>(info.output_width);
    picture->height = static_cast<int>(info.output_height);
    picture->components = info.output_components;
    const size_t stride = static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components);
    picture->samples.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, which both moves this row pointer and ends
        // the loop.
        JSAMPROW row = picture->samples.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool load_photograph(const std::string& path, Picture* picture)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    std::string jpeg;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        jpeg.append(buffer, n);
    // Asks for RGB even from a grey file, because to_grey and the pixmap writers expect three
    // components.
    return decode_jpeg(jpeg, picture, true);
}

Picture generated_picture(int width, int height)
{
    Picture p{width, height, 3, {}};
    p.samples.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // The fixed seed repeats the same picture from run to run; the standard does not fix
    // normal_distribution's algorithm, so another standard library may give different grain.
    std::mt19937 random(12345);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    size_t at = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x) / static_cast<float>(width);
            const float fy = static_cast<float>(y) / static_cast<float>(height);
            const float shade = 128.0f + 90.0f * std::sin(6.0f * fx + 3.0f * fy) *
                                             std::cos(4.0f * fy - 2.0f * fx);
            // Brightens some blocks of 97 x 61 pixels to make hard edges: x = 200, y = 190 is
            // block 2 + 3 = 5, divisible by 5, so it gains 40.
            const float edge = ((x / 97 + y / 61) % 5 == 0) ? 40.0f : 0.0f;
            for (int c = 0; c < 3; ++c) {
                const float v = shade * (0.8f + 0.15f * static_cast<float>(c)) + edge + grain(random);
                // The clamp is needed before the cast: shade can near 218, and 218 * 1.1 + 40 is
                // already above 255 without grain.
                p.samples[at++] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    return p;
}

// Takes RGB only. The integer weights add up to 1000 and the 500 rounds, so white stays 255 and
// pure red becomes 76745 / 1000 = 76.
Picture to_grey(const Picture& colour)
{
    Picture grey{colour.width, colour.height, 1, {}};
    grey.samples.resize(colour.samples.size() / 3);
    for (size_t i = 0; i < grey.samples.size(); ++i)
        grey.samples[i] = static_cast<uint8_t>(
            (299u * colour.samples[3 * i] + 587u * colour.samples[3 * i + 1] +
             114u * colour.samples[3 * i + 2] + 500u) / 1000u);
    return grey;
}

Picture cropped(const Picture& picture, int x, int y, int width, int height)
{
    Picture part{width, height, picture.components, {}};
    const size_t stride = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.components);
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(picture.components);
    part.samples.reserve(row * static_cast<size_t>(height));
    for (int r = 0; r < height; ++r) {
        // For a 100-pixel-wide RGB picture, x = 10 and y = 2 start the first row at 2 * 300 + 10 *
        // 3 = 630.
        const uint8_t* from = picture.samples.data() + stride * static_cast<size_t>(y + r) +
                              static_cast<size_t>(x) * static_cast<size_t>(picture.components);
        part.samples.insert(part.samples.end(), from, from + row);
    }
    return part;
}

Picture samples_for(const Picture& picture, InputKind kind)
{
    switch (kind) {
    case InputKind::RawGraymap8:
        return to_grey(picture);
    case InputKind::RawBitmap: {
        Picture bits = to_grey(picture);
        for (auto& v : bits.samples)
            v = v >= 128 ? 255 : 0;
        return bits;
    }
    case InputKind::RawPixmap1023: {
        Picture out = picture;
        // Follows the rounding a maxval 1023 file goes through, there and back.
        for (auto& v : out.samples)
            v = from_maxval(to_1023(v), 1023);
        return out;
    }
    case InputKind::PamRgbAlpha8: {
        // Over white: round((v * a + 255 * (255 - a)) / 255).
        Picture out = picture;
        const size_t width = static_cast<size_t>(picture.width);
        for (size_t i = 0; i < out.samples.size(); ++i) {
            const size_t pixel = i / 3;
            const unsigned a = bench_alpha(pixel % width, pixel / width);
            // The 127 rounds to nearest: a sample of 100 with alpha 128 gives (12800 + 32385 +
            // 127) / 255 = 177.
            out.samples[i] = static_cast<uint8_t>((picture.samples[i] * a + 255u * (255u - a) + 127u) / 255u);
        }
        return out;
    }
    default:  // 16-bit samples are v * 257, which rescale back to v
        return picture;
    }
}

void write_pnm(const Picture& picture, InputKind kind, const std::string& path, int height)
{
    if (height == 0)
        height = picture.height;
    const Picture source = (kind == InputKind::RawGraymap8 || kind == InputKind::RawBitmap)
                               ? to_grey(picture)
                               : picture;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        throw std::runtime_error("cannot write " + path);
    FILE* f = file.get();
    const int w = source.width;
    switch (kind) {
    case InputKind::RawPixmap8: std::fputs(pnm_header_text('6', w, height, 255).c_str(), f); break;
    case InputKind::RawGraymap8: std::fputs(pnm_header_text('5', w, height, 255).c_str(), f); break;
    case InputKind::RawPixmap16: std::fputs(pnm_header_text('6', w, height, 65535).c_str(), f); break;
    case InputKind::PlainPixmap8: std::fputs(pnm_header_text('3', w, height, 255).c_str(), f); break;
    case InputKind::RawBitmap: std::fputs(pnm_header_text('4', w, height, 1).c_str(), f); break;
    case InputKind::RawPixmap1023: std::fputs(pnm_header_text('6', w, height, 1023).c_str(), f); break;
    case InputKind::PamRgb8:
    case InputKind::PamRgbAlpha8:
        std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", w, height,
                     kind == InputKind::PamRgb8 ? 3 : 4, kind == InputKind::PamRgb8 ? "RGB" : "RGB_ALPHA");
        break;
    }
    const size_t stride = static_cast<size_t>(w) * static_cast<size_t>(source.components);
    std::vector<uint8_t> out;
    std::string text;
    for (int y = 0; y < height; ++y) {
        // Wraps to the top when height exceeds the picture: with 3172 source rows, output row 3172
        // is source row 0 again.
        const uint8_t* row = source.samples.data() + stride * static_cast<size_t>(y % source.height);
        out.clear();
        switch (kind) {
        case InputKind::RawPixmap8:
        case InputKind::RawGraymap8:
        case InputKind::PamRgb8:
            out.assign(row, row + stride);
            break;
        case InputKind::PamRgbAlpha8:
            for (size_t x = 0; x < stride / 3; ++x) {
                out.insert(out.end(), row + 3 * x, row + 3 * x + 3);
                // Takes the wrapped row, so repeated rows repeat their alpha and the first copy
                // matches samples_for.
                out.push_back(bench_alpha(x, static_cast<size_t>(y % source.height)));
            }
            break;
        case InputKind::RawPixmap16:
            for (size_t i = 0; i < stride; ++i) {
                out.push_back(row[i]);  // v * 257: both bytes are v
                out.push_back(row[i]);
            }
            break;
        case InputKind::RawPixmap1023:
            for (size_t i = 0; i < stride; ++i) {
                const unsigned v = to_1023(row[i]);
                // PNM stores samples above maxval 255 in two bytes, high byte first: 1023 becomes
                // 3, 255.
                out.push_back(static_cast<uint8_t>(v >> 8));
                out.push_back(static_cast<uint8_t>(v & 0xFF));
            }
            break;
        case InputKind::RawBitmap:
            // Rows are padded to whole bytes, leftmost pixel in the high bit, and a set bit is
            // black. A width of 10 takes two bytes, and a dark pixel 9 sets 0x40 in the second.
            out.assign((stride + 7) / 8, 0);
            for (size_t i = 0; i < stride; ++i)
                if (row[i] < 128)
                    out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            break;
        case InputKind::PlainPixmap8:
            text.clear();
            for (size_t i = 0; i < stride; ++i) {
                text += std::to_string(row[i]);
                // Sixteen samples of at most three digits and a separator make lines of at most 64
                // characters, within the 70 that plain PNM advises.
                text += (i % 16 == 15 || i + 1 == stride) ? '\n' : ' ';
            }
            out.assign(text.begin(), text.end());
            break;
        }
        if (std::fwrite(out.data(), 1, out.size(), f) != out.size())
            throw std::runtime_error("short write to " + path);
    }
}
