// --adaptive through the built program: a standard JPEG that libjpeg
// decodes, with the options it combines with, close to the image; blocks
// that are flat stay flat with the mean they had; extreme tables; the same
// bytes on any number of threads and in a batch; what --dct and a shortened
// name get.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/pnm_builder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

#include <jpeglib.h>

namespace adaptive_e2e_tests {

using case_names::PrintTo;

// A photograph-like image: smooth shading with an edge and fine texture,
// so that every kind of block is there.
TestImage shaded_image(int width, int height, int channels)
{
    TestImage image{width, height, channels, 255, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                double v = 60 + 120.0 * x / width + 40 * std::sin(y * 0.07 + c);
                if (x > width / 2 && y > height / 3)
                    v = 220 - 30.0 * c;  // a flat area behind a sharp edge
                if (y > 2 * height / 3)
                    v += ((x * 7 + y * 13 + c * 5) % 17) * 3.0;  // texture
                image.samples.push_back(static_cast<unsigned>(std::lround(std::fmin(255, std::fmax(0, v)))));
            }
    return image;
}

// Artwork: flat colours with sharp edges, red and black strokes of one and
// two pixels (text) on white, a blue panel with white text: what a chart
// or a screenshot holds.
TestImage drawn_image(int width, int height)
{
    TestImage image{width, height, 3, 255, std::vector<unsigned>(static_cast<size_t>(width * height) * 3, 255)};
    const auto put = [&](int x, int y, unsigned r, unsigned g, unsigned b) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        unsigned* p = &image.samples[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (x > width / 2 && y > height / 2) {
                put(x, y, 30, 70, 200);  // the panel
                if (y % 12 < 7 && x % 6 < 4 && (x / 6 + y / 12) % 3 && (x % 6 == 0 || y % 12 == 0))
                    put(x, y, 255, 255, 255);
                continue;
            }
            const bool letter = y % 12 < 7 && x % 6 < 4 && (x / 6 * 7 + y / 12) % 4 != 0 &&
                                (x % 6 == 0 || y % 12 == 0 || (x + y) % 5 == 0);
            if (letter)
                put(x, y, (y / 12) % 2 ? 210 : 10, 10, 10);
        }
    return image;
}

// A photograph as --adaptive's look at the pixels sees one: smooth shading
// with grain, a soft edge, no two neighbours alike.
TestImage grainy_image(int width, int height)
{
    TestImage image{width, height, 3, 255, {}};
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const double grain = double((seed >> 16) % 9) - 4;
            const double edge = 1 / (1 + std::exp((x - width * 0.6) / 2.5));  // soft, over a few pixels
            const double shade[3] = {90 + 60 * std::sin(x * 0.05), 110 + 40 * std::cos(y * 0.07), 80 + 0.3 * x};
            const double flower[3] = {210, 40, 50};
            for (int c = 0; c < 3; ++c)
                image.samples.push_back(static_cast<unsigned>(
                    std::lround(std::clamp(shade[c] * edge + flower[c] * (1 - edge) + grain, 0.0, 255.0))));
        }
    return image;
}

double psnr(const DecodedImage& decoded, const TestImage& image)
{
    double total = 0;
    for (size_t i = 0; i < image.samples.size(); ++i) {
        const double d = double(decoded.samples[i]) - double(image.samples[i]);
        total += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 / (total / double(image.samples.size())));
}

// The mean absolute difference between the decoded JPEG and the image.
double mean_error(const DecodedImage& decoded, const TestImage& image)
{
    double total = 0;
    for (size_t i = 0; i < image.samples.size(); ++i)
        total += std::fabs(double(decoded.samples[i]) - double(image.samples[i]));
    return total / double(image.samples.size());
}

std::vector<std::string> with(std::vector<std::string> args, const std::string& last)
{
    args.push_back(last);
    return args;
}

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    int channels;  // of the image
    int jpeg_components;
};

class AdaptiveWith : public testing::TestWithParam<OptionCase> {};

TEST_P(AdaptiveWith, DecodesCloseToTheImage)
{
    const OptionCase& c = GetParam();
    const TestImage image = shaded_image(61, 45, c.channels);
    const TempFile input(to_pnm(image, c.channels == 3 ? '6' : '5'));
    const ProgramResult r = run_jfifenc(with(with(c.args, "--adaptive"), input.path()));
    // About the look of libjpeg's own quantization with the same options,
    // and what it says (at quality 1: tables too coarse for baseline).
    const ProgramResult plain = run_jfifenc(with(c.args, input.path()));
    ASSERT_NE(plain.exit_status, 1) << plain.err;
    ASSERT_EQ(r.exit_status, plain.exit_status) << r.err;
    EXPECT_EQ(r.err, plain.err);
    const DecodedImage decoded = decode_jpeg(r.out);
    ASSERT_EQ(decoded.width, 61);
    ASSERT_EQ(decoded.height, 45);
    ASSERT_EQ(decoded.components, c.jpeg_components);
    if (c.jpeg_components == c.channels) {
        const double error = mean_error(decoded, image);
        const double plain_error = mean_error(decode_jpeg(plain.out), image);
        EXPECT_LT(error, 1.5 * plain_error + 0.5) << "libjpeg's quantization: " << plain_error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdaptiveWith,
    testing::Values(OptionCase{"Default", {}, 3, 3}, OptionCase{"Grey", {}, 1, 1},
                    OptionCase{"Progressive", {"--progressive"}, 3, 3},
                    OptionCase{"Arithmetic", {"--arithmetic"}, 3, 3},
                    OptionCase{"ArithmeticProgressive", {"--arithmetic", "--progressive"}, 3, 3},
                    OptionCase{"Grayscale", {"--grayscale"}, 3, 1},
                    OptionCase{"Sample444", {"--sample=4:4:4"}, 3, 3},
                    OptionCase{"Sample422", {"--sample=4:2:2"}, 3, 3},
                    OptionCase{"Sample411", {"--sample=4:1:1"}, 3, 3},
                    OptionCase{"SampleCustom", {"--sample=1x2,2x1,1x1"}, 3, 3},
                    OptionCase{"QualityList", {"--quality=90,60"}, 3, 3},
                    OptionCase{"Quality100", {"--quality=100"}, 3, 3},
                    OptionCase{"Quality1", {"--quality=1"}, 3, 3},
                    OptionCase{"Restart", {"--restart=1"}, 3, 3},
                    OptionCase{"Baseline", {"--baseline", "--quality=10"}, 3, 3},
                    OptionCase{"Tables", {"--qtables=" JFIFENC_SOURCE_DIR "/docs/examples/tables.txt"}, 3, 3},
                    OptionCase{"ThreeSlots", {"--qslots=0,1,1", "--scans=" JFIFENC_SOURCE_DIR
                                              "/docs/examples/progressive.scans"}, 3, 3}),
    case_names::by_name);

// --adaptive writes tables of its own, and a --qtables file's as they are.
TEST(Adaptive, TablesAreItsOwnUnlessAFileGivesThem)
{
    const TempFile input(to_pnm(shaded_image(32, 32, 3), '6'));
    const ProgramResult plain = run_jfifenc({input.path()});
    const ProgramResult adaptive = run_jfifenc({"--adaptive", input.path()});
    ASSERT_EQ(plain.exit_status, 0);
    ASSERT_EQ(adaptive.exit_status, 0);
    EXPECT_NE(quant_tables(adaptive.out)[0].values_zigzag, quant_tables(plain.out)[0].values_zigzag);
    EXPECT_NE(quant_tables(adaptive.out)[1].values_zigzag, quant_tables(plain.out)[1].values_zigzag);

    const std::string tables = JFIFENC_SOURCE_DIR "/docs/examples/tables.txt";
    const ProgramResult from_file = run_jfifenc({"--qtables=" + tables, input.path()});
    const ProgramResult adaptive_file = run_jfifenc({"--adaptive", "--qtables=" + tables, input.path()});
    ASSERT_EQ(adaptive_file.exit_status, 0) << adaptive_file.err;
    for (int slot = 0; slot < 2; ++slot)
        EXPECT_EQ(quant_tables(adaptive_file.out)[slot].values_zigzag,
                  quant_tables(from_file.out)[slot].values_zigzag);
}

// The quantized coefficients of a grey JPEG, block by block, natural order.
struct Coefficients {
    int blocks_across = 0, blocks_down = 0;
    std::vector<JCOEF> values;  // 64 a block
    std::vector<int> dc_step;   // the table entry of DC, of AC at 1
};

Coefficients read_coefficients(const std::string& jpeg)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    Coefficients result;
    const jpeg_component_info& component = info.comp_info[0];
    result.blocks_across = static_cast<int>(component.width_in_blocks);
    result.blocks_down = static_cast<int>(component.height_in_blocks);
    result.dc_step = {component.quant_table->quantval[0]};
    for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
        JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[0], row, 1, FALSE);
        for (JDIMENSION b = 0; b < component.width_in_blocks; ++b)
            result.values.insert(result.values.end(), blocks[0][b], blocks[0][b] + DCTSIZE2);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return result;
}

// Blocks each flat at a level of its own, some of them on a rounding
// boundary of the DC step: each keeps no AC coefficient and its DC is its
// mean rounded to the nearest step, halves away from zero, as libjpeg does.
TEST(Adaptive, FlatBlocksStayFlatWithTheirMean)
{
    for (const char* quality : {"--quality=100", "--quality=75", "--quality=30", "--quality=1"}) {
        SCOPED_TRACE(quality);
        const int across = 6, down = 4;
        TestImage image{across * 8, down * 8, 1, 255, {}};
        std::vector<int> levels;
        for (int b = 0; b < across * down; ++b)
            levels.push_back((b * 53 + 7) % 256);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                image.samples.push_back(static_cast<unsigned>(levels[size_t((y / 8) * across + x / 8)]));
        const TempFile input(to_pnm(image, '5'));
        const ProgramResult r = run_jfifenc({"--adaptive", quality, input.path()});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const Coefficients c = read_coefficients(r.out);
        ASSERT_EQ(c.blocks_across, across);
        ASSERT_EQ(c.blocks_down, down);
        const int step = c.dc_step[0];
        for (int b = 0; b < across * down; ++b) {
            const int dc = 8 * (levels[size_t(b)] - 128);
            const int rounded = (std::abs(dc) * 2 + step) / (2 * step);  // halves away from zero
            EXPECT_EQ(c.values[size_t(b) * DCTSIZE2], dc < 0 ? -rounded : rounded) << "block " << b;
            for (int k = 1; k < DCTSIZE2; ++k)
                ASSERT_EQ(c.values[size_t(b) * DCTSIZE2 + size_t(k)], 0) << "block " << b << ", coefficient " << k;
        }
        // At quality 100 every step is 1: the decoded blocks are exact.
        if (std::string(quality) == "--quality=100") {
            const DecodedImage decoded = decode_jpeg(r.out);
            for (size_t i = 0; i < image.samples.size(); ++i)
                ASSERT_EQ(decoded.samples[i], image.samples[i]) << "sample " << i;
        }
    }
}

// Tables of the extremes: every entry 1 (nothing rounded away: coefficients
// at their largest), and every entry 255 or 32767 (almost everything zero).
TEST(Adaptive, ExtremeTables)
{
    const TestImage image = noise_image(40, 24, 3, 255, 5);
    const TempFile input(to_pnm(image, '6'));
    struct Case {
        const char* name;
        int entry;
        std::vector<std::string> more;
    };
    for (const Case& c : {Case{"Ones", 1, {}}, Case{"Baseline255", 255, {"--baseline"}}, Case{"Largest", 32767, {}}}) {
        SCOPED_TRACE(c.name);
        std::string table;
        for (int k = 0; k < 2 * DCTSIZE2; ++k)
            table += std::to_string(c.entry) + (k % 8 == 7 ? "\n" : " ");
        const TempFile tables(table, ".txt");
        std::vector<std::string> args = {"--adaptive", "--qtables=" + tables.path()};
        args.insert(args.end(), c.more.begin(), c.more.end());
        args.push_back(input.path());
        const ProgramResult r = run_jfifenc(args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const DecodedImage decoded = decode_jpeg(r.out);
        ASSERT_EQ(decoded.width, 40);
        if (c.entry == 1) {
            // Steps of 1: the error is the colour conversion's and the
            // chroma's downsampling, not the quantization's: no more than
            // libjpeg's at quality 100.
            const ProgramResult best = run_jfifenc({"--quality=100", input.path()});
            EXPECT_LE(mean_error(decoded, image), mean_error(decode_jpeg(best.out), image) + 0.1);
        }
    }
}

// Bands of restart intervals (arithmetic coding: the Huffman tables are
// optimized otherwise, which keeps an image on one thread) and a batch give
// the bytes of one thread.
TEST(Adaptive, SameBytesOnAnyNumberOfThreads)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--adaptive", "--arithmetic", "--restart=1"},
          std::vector<std::string>{"--adaptive", "--restart=1"},
          std::vector<std::string>{"--adaptive", "--arithmetic", "--restart=2", "--quality=90,40", "--sample=4:2:2"}}) {
        SCOPED_TRACE(args[1] + " " + args.back());
        // Tall enough for several bands of the program's size.
        const TempFile input(to_pnm(shaded_image(700, 1600, 3), '6'));
        const ProgramResult single = run_jfifenc_with_threads("1", with(args, input.path()));
        ASSERT_EQ(single.exit_status, 0) << single.err;
        for (const char* jobs : {"--jobs=2", "--jobs=5"}) {
            const ProgramResult banded = run_jfifenc_with_threads("", with(with(args, jobs), input.path()));
            ASSERT_EQ(banded.exit_status, 0) << banded.err;
            EXPECT_TRUE(banded.out == single.out) << jobs;
        }
    }
}

TEST(Adaptive, BatchWritesWhatSingleRunsWrite)
{
    TempDir in, out;
    const std::vector<std::string> names = {"a.ppm", "b.pgm", "c.ppm"};
    std::vector<std::string> args = {"--adaptive", "--jobs=2", "--outdir=" + out.path()};
    for (size_t i = 0; i < names.size(); ++i) {
        const bool grey = names[i].back() == 'm' && names[i][2] == 'g';
        put_file_contents(in.file(names[i]),
                          to_pnm(shaded_image(50 + 10 * int(i), 30, grey ? 1 : 3), grey ? '5' : '6'));
        args.push_back(in.file(names[i]));
    }
    const ProgramResult batch = run_jfifenc(args);
    ASSERT_EQ(batch.exit_status, 0) << batch.err;
    for (const std::string& name : names) {
        const ProgramResult single = run_jfifenc({"--adaptive", in.file(name)});
        ASSERT_EQ(single.exit_status, 0);
        EXPECT_TRUE(file_contents(out.file(name.substr(0, 1) + ".jpg")) == single.out) << name;
    }
}

struct MessageCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error
};

class AdaptiveMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(AdaptiveMessages, SaysWhatItDid)
{
    const MessageCase& c = GetParam();
    const TempFile input(pnm_image('6', 16, 16));
    const ProgramResult r = run_jfifenc(with(c.args, input.path()));
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    if (c.status != 1) {
        EXPECT_EQ(decode_jpeg(r.out).width, 16);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdaptiveMessages,
    testing::Values(
        MessageCase{"DctDoesNotApply", {"--adaptive", "--dct=float"}, 2,
                    "jfifenc: --dct does not apply with --adaptive, which makes its own DCT\n"},
        MessageCase{"Summary", {"--adaptive", "--verbose"}, 0, "jfifenc: Input file has format P6"},
        MessageCase{"TakenOnlyInFull", {"--adapt"}, 1, "jfifenc: unknown option"},
        // -a stays --arithmetic.
        MessageCase{"ShortAIsArithmetic", {"-a", "--verbose"}, 0, "jfifenc: Input file has format P6"}),
    case_names::by_name);

TEST(Adaptive, SummaryNamesIt)
{
    const TempFile input(pnm_image('6', 16, 16));
    const ProgramResult r = run_jfifenc({"--adaptive", "--verbose", input.path()});
    ASSERT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find(", quality 75 (adaptive), 4:2:0"), std::string::npos) << r.err;
    const ProgramResult a = run_jfifenc({"-a", "--verbose", input.path()});
    EXPECT_NE(a.err.find("arithmetic sequential, quality 75, "), std::string::npos) << a.err;
}

// Without --sample, --adaptive keeps the chroma whole for artwork and halves
// it for a photograph, and --verbose says which and why; --sample, the
// grey options and a run without --adaptive keep what they had.
struct SamplingCase {
    const char* name;
    bool artwork;
    std::vector<std::string> args;
    int luma_h, luma_v;  // of the frame's first component
    std::string said;    // in --verbose's output; "" when nothing about the choice is said
};

class AdaptiveSampling : public testing::TestWithParam<SamplingCase> {};

TEST_P(AdaptiveSampling, ChosenFromThePictureUnlessGiven)
{
    const SamplingCase& c = GetParam();
    const TestImage image = c.artwork ? drawn_image(96, 64) : grainy_image(96, 64);
    const TempFile input(to_pnm(image, '6'));
    const ProgramResult r = run_jfifenc(with(with(c.args, "--verbose"), input.path()));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const FrameHeader frame = frame_header(r.out);
    ASSERT_FALSE(frame.components.empty());
    EXPECT_EQ(frame.components[0].h, c.luma_h);
    EXPECT_EQ(frame.components[0].v, c.luma_v);
    if (c.said.empty())
        EXPECT_EQ(r.err.find("chroma sampling"), std::string::npos) << r.err;
    else
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdaptiveSampling,
    testing::Values(
        SamplingCase{"ArtworkWhole", true, {"--adaptive"}, 1, 1,
                     "jfifenc: --adaptive: chroma sampling 4:4:4 (graphic)\n"},
        SamplingCase{"PhotographHalved", false, {"--adaptive"}, 2, 2,
                     "jfifenc: --adaptive: chroma sampling 4:2:0 (photographic)\n"},
        SamplingCase{"ArtworkProgressive", true, {"--adaptive", "--progressive"}, 1, 1, "4:4:4 (graphic)"},
        SamplingCase{"ArtworkToSize", true, {"--adaptive", "--size=20000"}, 1, 1, "4:4:4 (graphic)"},
        SamplingCase{"GivenSampleWins", true, {"--adaptive", "--sample=4:2:0"}, 2, 2, ""},
        SamplingCase{"GivenSample422Wins", true, {"--adaptive", "--sample=4:2:2"}, 2, 1, ""},
        SamplingCase{"Grayscale", true, {"--adaptive", "--grayscale"}, 1, 1, ""},
        SamplingCase{"WithoutAdaptive", true, {"--optimize"}, 2, 2, ""}),
    case_names::by_name);

// Smaller than libjpeg's quantization with optimized Huffman tables, and
// about as close to the image or closer (PSNR, which judges --adaptive's
// choices harder than the eye: it counts the error in texture that the dead
// zones allow). A photograph at the same quality; artwork, whose chroma
// --adaptive keeps whole, at the lowest quality (in steps of 5 down from
// the same one) that is as close to the image as libjpeg's: 4:2:0 smears
// its coloured strokes at any quality, so at the same quality whole chroma
// is much closer and larger.
TEST(Adaptive, SmallerThanLibjpegsQuantizationAtComparableDistance)
{
    for (const bool artwork : {false, true}) {
        const TestImage image = artwork ? drawn_image(160, 128) : grainy_image(160, 128);
        const TempFile input(to_pnm(image, '6'));
        for (const int quality : {60, 85}) {
            SCOPED_TRACE(std::string(artwork ? "artwork" : "photograph") + " at quality " + std::to_string(quality));
            const ProgramResult optimized = run_jfifenc({"--optimize", "--quality=" + std::to_string(quality), input.path()});
            ASSERT_EQ(optimized.exit_status, 0) << optimized.err;
            const double optimized_psnr = psnr(decode_jpeg(optimized.out), image);
            int chosen = quality;
            ProgramResult adaptive = run_jfifenc({"--adaptive", "--quality=" + std::to_string(chosen), input.path()});
            ASSERT_EQ(adaptive.exit_status, 0) << adaptive.err;
            if (artwork) {
                EXPECT_GT(psnr(decode_jpeg(adaptive.out), image), optimized_psnr);
                for (ProgramResult lower; chosen > 5; adaptive = lower) {
                    lower = run_jfifenc({"--adaptive", "--quality=" + std::to_string(chosen - 5), input.path()});
                    if (psnr(decode_jpeg(lower.out), image) < optimized_psnr)
                        break;
                    chosen -= 5;
                }
            }
            SCOPED_TRACE("--adaptive at quality " + std::to_string(chosen));
            EXPECT_LT(adaptive.out.size(), optimized.out.size());
            EXPECT_GT(psnr(decode_jpeg(adaptive.out), image), optimized_psnr - 1.0);
        }
    }
}

// The choice is made from the first rows, held until they are compressed:
// the image's bytes are the same on one thread, in bands, read ahead, and
// from a pipe; also when the image is too large to hold whole and its
// colour (here) lies only below the rows looked at.
TEST(AdaptiveSampling, SameBytesWhereverTheRowsComeFrom)
{
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{700, 1600}, Size{2400, 1800}}) {
        SCOPED_TRACE(size.width);
        const TestImage image = drawn_image(size.width, size.height);
        const std::string pnm = to_pnm(image, '6');
        const TempFile input(pnm);
        const ProgramResult single = run_jfifenc_with_threads("1", {"--adaptive", "--restart=1", input.path()});
        ASSERT_EQ(single.exit_status, 0) << single.err;
        EXPECT_EQ(frame_header(single.out).components[0].h, 1);
        for (const char* jobs : {"--jobs=2", "--jobs=5"}) {
            const ProgramResult banded = run_jfifenc_with_threads("", {"--adaptive", "--restart=1", jobs, input.path()});
            ASSERT_EQ(banded.exit_status, 0) << banded.err;
            EXPECT_TRUE(banded.out == single.out) << jobs;
        }
        const ProgramResult piped = run_jfifenc({"--adaptive", "--restart=1"}, pnm);
        ASSERT_EQ(piped.exit_status, 0) << piped.err;
        EXPECT_TRUE(piped.out == single.out);
        const ProgramResult read_ahead = run_jfifenc_with_threads("2", {"--adaptive", input.path()});
        const ProgramResult one_thread = run_jfifenc_with_threads("1", {"--adaptive", input.path()});
        EXPECT_TRUE(read_ahead.out == one_thread.out);
    }
}

// A row fault met among the rows looked at is told at its row, with the
// status a run without --adaptive gives.
TEST(AdaptiveSampling, AFaultInTheRowsLookedAtIsToldAsBefore)
{
    std::string pnm = to_pnm(drawn_image(40, 30), '6');
    pnm.resize(pnm.size() - 40 * 3 * 10);  // 20 rows of 30
    const TempFile input(pnm);
    const ProgramResult adaptive = run_jfifenc({"--adaptive", input.path()});
    const ProgramResult plain = run_jfifenc({input.path()});
    EXPECT_EQ(adaptive.exit_status, plain.exit_status);
    EXPECT_EQ(adaptive.err, plain.err);
    EXPECT_NE(adaptive.err.find("row 20"), std::string::npos) << adaptive.err;
}

// --size with --adaptive writes what --adaptive writes at the quality it
// chose, 4:4:4 included.
TEST(AdaptiveSampling, SizeGivesTheBytesOfTheQualityItChose)
{
    const TempFile input(to_pnm(drawn_image(120, 90), '6'));
    const ProgramResult fitted = run_jfifenc({"--adaptive", "--size=12000", "--verbose", input.path()});
    ASSERT_EQ(fitted.exit_status, 0) << fitted.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(fitted.err, m, std::regex("--size=12000: quality (\\d+)"))) << fitted.err;
    const ProgramResult at_quality = run_jfifenc({"--adaptive", "--quality=" + m[1].str(), input.path()});
    EXPECT_TRUE(at_quality.out == fitted.out);
    EXPECT_LE(fitted.out.size(), 12000u);
}

// Where it keeps the chroma whole by its own choice, the chrominance table is
// coarser than the one it writes when --sample=4:4:4 is given; the
// luminance table stays.
TEST(AdaptiveSampling, WholeChromaTakesCoarserChromaSteps)
{
    const TempFile input(to_pnm(drawn_image(96, 64), '6'));
    const ProgramResult chosen = run_jfifenc({"--adaptive", input.path()});
    const ProgramResult given = run_jfifenc({"--adaptive", "--sample=4:4:4", input.path()});
    ASSERT_EQ(chosen.exit_status, 0) << chosen.err;
    ASSERT_EQ(given.exit_status, 0) << given.err;
    const std::vector<QuantTable> chosen_tables = quant_tables(chosen.out), given_tables = quant_tables(given.out);
    ASSERT_EQ(chosen_tables.size(), 2u);
    ASSERT_EQ(given_tables.size(), 2u);
    EXPECT_EQ(chosen_tables[0].values_zigzag, given_tables[0].values_zigzag);
    for (size_t k = 0; k < 64; ++k)
        EXPECT_GT(chosen_tables[1].values_zigzag[k], given_tables[1].values_zigzag[k]) << k;
}

// --adaptive --progressive: the DC of every component in one scan, then each
// component's AC in one scan; the same coefficients as in one sequential
// scan, so the same pixels. A --scans file and a run without --adaptive
// keep their scripts.
TEST(AdaptiveProgressive, FewScansAndTheSamePixels)
{
    for (const int channels : {3, 1}) {
        SCOPED_TRACE(channels);
        const TempFile input(to_pnm(channels == 3 ? grainy_image(120, 90) : shaded_image(120, 90, 1), channels == 3 ? '6' : '5'));
        const ProgramResult progressive = run_jfifenc({"--adaptive", "--progressive", input.path()});
        const ProgramResult sequential = run_jfifenc({"--adaptive", input.path()});
        ASSERT_EQ(progressive.exit_status, 0) << progressive.err;
        EXPECT_EQ(frame_header(progressive.out).marker, 0xC2);
        const std::vector<ScanHeader> scans = scan_headers(progressive.out);
        ASSERT_EQ(scans.size(), static_cast<size_t>(1 + channels));
        EXPECT_EQ(scans[0].component_ids.size(), static_cast<size_t>(channels));
        EXPECT_EQ(scans[0].se, 0);
        for (int c = 0; c < channels; ++c) {
            const ScanHeader& ac = scans[static_cast<size_t>(1 + c)];
            EXPECT_EQ(ac.component_ids, std::vector<int>{frame_header(progressive.out).components[static_cast<size_t>(c)].id});
            EXPECT_EQ(ac.ss, 1);
            EXPECT_EQ(ac.se, 63);
            EXPECT_EQ(ac.ah, 0);
            EXPECT_EQ(ac.al, 0);
        }
        EXPECT_TRUE(decode_jpeg(progressive.out).samples == decode_jpeg(sequential.out).samples);
    }
    const TempFile input(to_pnm(grainy_image(64, 48), '6'));
    const ProgramResult with_file = run_jfifenc(
        {"--adaptive", "--progressive", "--scans=" JFIFENC_SOURCE_DIR "/docs/examples/progressive.scans", input.path()});
    const ProgramResult without_adaptive = run_jfifenc({"--progressive", input.path()});
    EXPECT_GT(scan_headers(with_file.out).size(), 4u);
    EXPECT_EQ(scan_headers(without_adaptive.out).size(), 10u);  // libjpeg's script for colour
}

}  // namespace adaptive_e2e_tests
