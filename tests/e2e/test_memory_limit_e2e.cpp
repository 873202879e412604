// --maxmemory limits libjpeg's own working memory: the smallest limit that
// lets an image through is the one a compression writing through libjpeg's
// jpeg_stdio_dest needs, found here in-process, and one thousand bytes less
// fails with libjpeg's "Backing store not supported". The converter's output
// buffer used to count against the limit (a progressive 300x300 image
// needed 373 where jpeg_stdio_dest needs 312).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <regex>
#include <sys/resource.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/reference_encoder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace memory_limit_tests {
namespace {

using case_names::PrintTo;

struct JumpingErrors {
    jpeg_error_mgr standard;  // first, so libjpeg's pointer is ours too
    std::jmp_buf back;
};

void jump_back(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->back, 1);
}

void say_nothing(j_common_ptr) {}

// Compresses image to /dev/null through jpeg_stdio_dest with libjpeg's
// max_memory_to_use at limit bytes, false when libjpeg gives up. The settings
// come in the converter's order, the destination last: libjpeg packs its
// small allocations first-fit, so where the destination's record is taken
// moves the total by a hundred bytes or so. Nothing with a destructor lives
// across the jump.
bool fits_with_stdio_destination(const ReferenceImage& image, long limit, void (*adjust)(j_compress_ptr))
{
    FILE* sink = std::fopen("/dev/null", "wb");
    if (!sink)
        return false;
    jpeg_compress_struct info;
    JumpingErrors errors;
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = jump_back;
    errors.standard.output_message = say_nothing;
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&info);
        std::fclose(sink);
        return false;
    }
    jpeg_create_compress(&info);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.components;
    info.in_color_space = image.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    info.mem->max_memory_to_use = limit;
    jpeg_set_quality(&info, 75, FALSE);
    adjust(&info);
    jpeg_stdio_dest(&info, sink);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(image.components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(image.samples.data()) + stride * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(sink);
    return true;
}

// The smallest limit, in thousands of bytes as --maxmemory counts, that
// lets the reference through; 0 when none up to the last does.
long smallest_reference_limit(const ReferenceImage& image, void (*adjust)(j_compress_ptr))
{
    long low = 1, high = 100000;
    if (!fits_with_stdio_destination(image, high * 1000, adjust))
        return 0;
    while (low < high) {
        const long middle = low + (high - low) / 2;
        if (fits_with_stdio_destination(image, middle * 1000, adjust))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void progressive(j_compress_ptr info)
{
    jpeg_simple_progression(info);
}

void optimized(j_compress_ptr info)
{
    info->optimize_coding = TRUE;
}

void progressive_optimized(j_compress_ptr info)
{
    progressive(info);
    optimized(info);
}

// The coefficients libjpeg keeps for a whole image: a block of 64 two-byte
// coefficients for every 8x8 samples of each component, the blocks of each
// counted in whole MCUs (luminance 2x2 blocks, chrominance 1x1 at half the
// resolution, the default sampling of colour).
uint64_t whole_image_bytes(int width, int height, int components)
{
    const auto blocks = [](int samples, int per_block) { return (samples + per_block - 1) / per_block; };
    if (components == 1)
        return uint64_t(blocks(width, 8)) * uint64_t(blocks(height, 8)) * 128;
    const uint64_t luminance = uint64_t(blocks(width, 16) * 2) * uint64_t(blocks(height, 16) * 2);
    const uint64_t chrominance = uint64_t(blocks(width, 16)) * uint64_t(blocks(height, 16));
    return (luminance + 2 * chrominance) * 128;
}

std::string asked_by(const std::vector<std::string>& options)
{
    std::string text;
    for (const std::string& option : options)
        text += (text.empty() ? "" : " and ") + option;
    return text;
}

std::string above_limit(uint64_t bytes, const std::string& options, long limit)
{
    return "the whole-image buffer that " + options + " needs takes " + std::to_string(bytes) +
           " bytes for this image, more than --maxmemory leaves it (" + std::to_string(limit) +
           " bytes for all of libjpeg's memory); raise --maxmemory, or leave " + options + " out\n";
}

struct LimitCase {
    const char* name;
    int width, height, components;
    std::vector<std::string> args;  // the converter's options for what adjust does
    void (*adjust)(j_compress_ptr);
};

class MemoryLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(MemoryLimit, PassesAndFailsWhereJpegStdioDestDoes)
{
    const LimitCase& c = GetParam();
    const TestImage image = patterned_image(c.width, c.height, c.components, 255);
    const long needed = smallest_reference_limit(rescaled_to_8_bits(image), c.adjust);
    ASSERT_GT(needed, 1) << "the image needs whole-image buffers, or the case tells nothing";
    const TempFile input(to_pnm(image, c.components == 1 ? '5' : '6'));

    const auto run_with = [&](long thousands) {
        std::vector<std::string> args = c.args;
        args.push_back("--maxmemory=" + std::to_string(thousands));
        args.push_back(input.path());
        return run_jfifenc(args);
    };
    const ProgramResult enough = run_with(needed);
    EXPECT_EQ(enough.exit_status, 0) << "--maxmemory=" << needed << ":\n" << enough.err;
    EXPECT_EQ(enough.err, "");
    const ProgramResult short_of_it = run_with(needed - 1);
    EXPECT_EQ(short_of_it.exit_status, 1) << "--maxmemory=" << needed - 1;
    EXPECT_EQ(short_of_it.err, "jfifenc: " + input.path() + ": " +
                                   above_limit(whole_image_bytes(c.width, c.height, c.components), asked_by(c.args),
                                               (needed - 1) * 1000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryLimit,
    testing::Values(LimitCase{"ProgressiveColour300", 300, 300, 3, {"--progressive"}, progressive},
                    LimitCase{"OptimizedColour300", 300, 300, 3, {"--optimize"}, optimized},
                    // Its Huffman tables optimized, as --optimize's are.
                    LimitCase{"AdaptiveColour300", 300, 300, 3, {"--adaptive"}, optimized},
                    LimitCase{"ProgressiveGrey300", 300, 300, 1, {"--progressive"}, progressive},
                    LimitCase{"ProgressiveOptimizedColour641x479", 641, 479, 3,
                              {"--progressive", "--optimize"}, progressive_optimized}),
    case_names::by_name);

// ---- running out of memory ----

// A run of the program whose allocations fail where JFIFENC_FAIL_ALLOCATION
// says: "N" the N-th, "N+" the N-th and every later one.
struct OutOfMemoryCase {
    const char* name;
    std::vector<std::string> args;  // "DIR" stands for the scratch directory
    bool from_standard_input;       // DIR/a.ppm on standard input instead
    const char* threads;            // JFIFENC_THREADS
    bool every_later;               // "N+": memory stays short to the end
    std::vector<std::string> jpegs;  // what a run writes, in DIR; "-": standard output
    std::vector<std::string> images; // the image each JPEG is of, as messages name it
};

std::string with_dir(std::string text, const std::string& dir)
{
    for (size_t at; (at = text.find("DIR")) != std::string::npos;)
        text.replace(at, 3, dir);
    return text;
}

ProgramResult run_failing(const OutOfMemoryCase& c, const std::string& dir, const std::string& fail_at)
{
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(with_dir(arg, dir));
    std::vector<std::string> argv = {"/usr/bin/env", std::string("JFIFENC_THREADS=") + c.threads};
    if (!fail_at.empty())
        argv.push_back("JFIFENC_FAIL_ALLOCATION=" + fail_at);
    for (const std::string& word : jfifenc_command(args, jfifenc_failing_allocations_program()))
        argv.push_back(word);
    return run_program(argv, c.from_standard_input ? file_contents(dir + "/a.ppm") : "");
}

class OutOfMemory : public testing::TestWithParam<OutOfMemoryCase> {};

// Every allocation in turn fails, from the first on, until a run meets none:
// each run that met one ends with status 1 and "out of memory" for the image
// it hit (or alone, before any image), leaves no temporary and no JPEG of that
// image, and a batch converts its other images as without the failure.
TEST_P(OutOfMemory, EachFailedAllocationFailsItsConversionAlone)
{
    const OutOfMemoryCase& c = GetParam();
    TempDir scratch;
    const std::string& dir = scratch.path();
    // Large enough for the second thread and for bands where threads allow.
    const TestImage image = noise_image(400, 900, 3, 255);
    put_file_contents(dir + "/a.ppm", to_pnm(image, '6'));
    put_file_contents(dir + "/b.ppm", to_pnm(patterned_image(48, 40, 1, 255), '5'));
    const std::vector<std::string> inputs_only = scratch.entries();

    auto written = [&](const ProgramResult& result, size_t k) {
        return c.jpegs[k] == "-" ? result.out : file_contents(dir + "/" + c.jpegs[k]);
    };
    auto clear_outputs = [&] {
        for (const std::string& jpeg : c.jpegs)
            if (jpeg != "-")
                std::remove((dir + "/" + jpeg).c_str());
    };
    const ProgramResult clean = run_failing(c, dir, "");
    ASSERT_EQ(clean.exit_status, 0) << clean.err;
    std::vector<std::string> expected;
    for (size_t k = 0; k < c.jpegs.size(); ++k) {
        expected.push_back(written(clean, k));
        ASSERT_FALSE(expected.back().empty()) << c.jpegs[k];
    }
    clear_outputs();

    const std::regex out_of_memory("jfifenc: (.*: )?out of memory");
    const std::regex count_line("jfifenc: [0-9]+ of [0-9]+ images failed");
    bool met_one = false;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 100000) << "the runs never stopped failing";
        const std::string fail_at = std::to_string(n) + (c.every_later ? "+" : "");
        const ProgramResult result = run_failing(c, dir, fail_at);
        SCOPED_TRACE("JFIFENC_FAIL_ALLOCATION=" + fail_at + "\n" + result.err);
        ASSERT_EQ(result.signal, 0);
        if (result.exit_status == 0) {
            EXPECT_EQ(result.err, "");
            for (size_t k = 0; k < c.jpegs.size(); ++k)
                EXPECT_TRUE(written(result, k) == expected[k]) << c.jpegs[k];
            break;
        }
        ASSERT_EQ(result.exit_status, 1);
        met_one = true;
        std::vector<std::string> named;  // the images said to have run out
        for (const std::string& line : lines_of(result.err)) {
            std::smatch match;
            if (std::regex_match(line, match, out_of_memory))
                named.push_back(match[1].length() > 0 ? match[1].str().substr(0, match[1].length() - 2) : "");
            else
                EXPECT_TRUE(std::regex_match(line, count_line)) << line;
        }
        // With memory short to the end, every image after the first failure fails too.
        ASSERT_FALSE(named.empty());
        if (!c.every_later) {
            ASSERT_EQ(named.size(), 1u);
        }
        const bool before_any_image = named[0].empty();
        for (size_t k = 0; k < c.jpegs.size(); ++k) {
            const bool failed = before_any_image ||
                                std::find(named.begin(), named.end(), with_dir(c.images[k], dir)) != named.end();
            if (c.jpegs[k] == "-")
                continue;  // what reached standard output before the failure is what a pipe gets
            if (failed) {
                EXPECT_TRUE(file_contents(dir + "/" + c.jpegs[k]).empty()) << c.jpegs[k] << " written";
            } else {
                EXPECT_TRUE(file_contents(dir + "/" + c.jpegs[k]) == expected[k]) << c.jpegs[k];
            }
        }
        std::vector<std::string> left = scratch.entries();
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [&](const std::string& name) {
                                      return std::find(c.jpegs.begin(), c.jpegs.end(), name) != c.jpegs.end();
                                  }),
                   left.end());
        EXPECT_EQ(left, inputs_only) << "a temporary is left";
        clear_outputs();
    }
    EXPECT_TRUE(met_one) << "no allocation failed";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, OutOfMemory,
    testing::Values(
        OutOfMemoryCase{"ToStandardOutput", {"DIR/a.ppm"}, false, "1", false, {"-"}, {"DIR/a.ppm"}},
        OutOfMemoryCase{"FromStandardInput", {"--output=DIR/a.jpg"}, true, "1", false, {"a.jpg"},
                        {"standard input"}},
        OutOfMemoryCase{"ToAFile", {"--progressive", "--comment=c", "--output=DIR/a.jpg", "DIR/a.ppm"}, false, "1",
                        false, {"a.jpg"}, {"DIR/a.ppm"}},
        OutOfMemoryCase{"ReadAhead", {"--output=DIR/a.jpg", "DIR/a.ppm"}, false, "2", false, {"a.jpg"},
                        {"DIR/a.ppm"}},
        OutOfMemoryCase{"Bands", {"--restart=1", "--output=DIR/a.jpg", "DIR/a.ppm"}, false, "2", false,
                        {"a.jpg"}, {"DIR/a.ppm"}},
        OutOfMemoryCase{"MemoryStaysShort", {"--output=DIR/a.jpg", "DIR/a.ppm"}, false, "2", true, {"a.jpg"},
                        {"DIR/a.ppm"}},
        OutOfMemoryCase{"BatchOnOneThread", {"--jobs=1", "DIR/a.ppm", "DIR/b.ppm"}, false, "1", false,
                        {"a.jpg", "b.jpg"}, {"DIR/a.ppm", "DIR/b.ppm"}},
        OutOfMemoryCase{"BatchOnTwoThreads", {"--jobs=2", "DIR/a.ppm", "DIR/b.ppm"}, false, "2", false,
                        {"a.jpg", "b.jpg"}, {"DIR/a.ppm", "DIR/b.ppm"}},
        OutOfMemoryCase{"BatchMemoryStaysShort", {"--jobs=2", "DIR/a.ppm", "DIR/b.ppm"}, false, "2", true,
                        {"a.jpg", "b.jpg"}, {"DIR/a.ppm", "DIR/b.ppm"}}),
    case_names::by_name);

// A limit below the whole-image buffer alone is refused before libjpeg
// starts, naming the options that need the buffer; "SCANS" stands for a
// script of one sequential scan per component.
struct BufferLimitCase {
    const char* name;
    int components;
    std::vector<std::string> args;
    const char* asked_by;
};

class WholeImageBufferLimit : public testing::TestWithParam<BufferLimitCase> {};

TEST_P(WholeImageBufferLimit, NamesTheBufferAndWhatAskedForIt)
{
    const BufferLimitCase& c = GetParam();
    const TempFile input(to_pnm(patterned_image(300, 200, c.components, 255), c.components == 1 ? '5' : '6'));
    const TempFile scans("0;\n1;\n2;\n");
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(arg == "--scans=SCANS" ? "--scans=" + scans.path() : arg);
    args.push_back("--maxmemory=50");
    args.push_back(input.path());
    const ProgramResult result = run_jfifenc(args);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "jfifenc: " + input.path() + ": " +
                              above_limit(whole_image_bytes(300, 200, c.components), c.asked_by, 50000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeImageBufferLimit,
    testing::Values(BufferLimitCase{"Progressive", 3, {"--progressive"}, "--progressive"},
                    BufferLimitCase{"OptimizedGrey", 1, {"--optimize"}, "--optimize"},
                    BufferLimitCase{"ArithmeticProgressive", 3, {"--arithmetic", "--progressive"}, "--progressive"},
                    BufferLimitCase{"ProgressiveOptimized", 3, {"--progressive", "--optimize"},
                                    "--progressive and --optimize"},
                    BufferLimitCase{"ScanPerComponent", 3, {"--scans=SCANS"}, "--scans"},
                    BufferLimitCase{"ScriptOverProgressive", 3, {"--progressive", "--scans=SCANS"}, "--scans"}),
    case_names::by_name);

// Memory that cannot be had for the buffer (the process limited to less
// address space than it takes) is named too. Only the header is read
// before libjpeg allocates the buffer, so the file holds no samples.
TEST(WholeImageBufferNotAllocated, NamesTheBufferAndWhatAskedForIt)
{
    if (jfifenc_sanitized())
        GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the limit leaves";
    const TempFile input("P6 6000 6000 255\n");
    LaunchHooks hooks;
    hooks.in_child = [] {
        const rlimit limit{64 << 20, 64 << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
    const ProgramResult result = run_jfifenc({"--progressive", input.path()}, "", hooks);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jfifenc: " + input.path() +
                              ": out of memory for the whole-image buffer that --progressive needs, " +
                              std::to_string(whole_image_bytes(6000, 6000, 3)) +
                              " bytes for this image; leave --progressive out to compress a few rows at a time\n");
}

}  // namespace
}  // namespace memory_limit_tests
