// --maxmemory limits libjpeg's own working memory: the smallest limit that
// lets an image through is the one a compression writing through libjpeg's
// jpeg_stdio_dest needs, found here in-process, and one thousand bytes less
// fails with libjpeg's "Backing store not supported". The converter's output
// buffer used to count against the limit (a progressive 300x300 image
// needed 373 where jpeg_stdio_dest needs 312).
#include <csetjmp>
#include <cstdio>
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
    EXPECT_EQ(short_of_it.err, "jfifenc: Backing store not supported\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryLimit,
    testing::Values(LimitCase{"ProgressiveColour300", 300, 300, 3, {"--progressive"}, progressive},
                    LimitCase{"OptimizedColour300", 300, 300, 3, {"--optimize"}, optimized},
                    LimitCase{"ProgressiveGrey300", 300, 300, 1, {"--progressive"}, progressive},
                    LimitCase{"ProgressiveOptimizedColour641x479", 641, 479, 3,
                              {"--progressive", "--optimize"}, progressive_optimized}),
    case_names::by_name);

}  // namespace
}  // namespace memory_limit_tests
