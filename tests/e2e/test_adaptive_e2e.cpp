// --adaptive through the built program: a standard JPEG that libjpeg
// decodes, with the options it combines with, close to the image; blocks
// that are flat stay flat with the mean they had; extreme tables; the same
// bytes on any number of threads and in a batch; what --dct and a shortened
// name get.
#include <cmath>
#include <cstdio>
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

}  // namespace adaptive_e2e_tests
