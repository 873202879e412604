// The converter's JPEG, byte for byte, against libjpeg run on samples
// rescaled independently of the converter, for every kind of input the
// benchmark times: small images whose widths leave vector tails, and wide
// ones whose rows cross the reader's 256 KiB buffer. Any sample that a fast
// path gets wrong, drops or shifts changes the JPEG.
#include <string>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/reference_encoder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

struct IdentityCase {
    const char* name;
    char magic;
    unsigned maxval;
    int width;
    int height;
    bool progressive;
};

class OutputIdentity : public testing::TestWithParam<IdentityCase> {};

TEST_P(OutputIdentity, SameBytesAsLibjpegOnRescaledSamples)
{
    const IdentityCase& c = GetParam();
    const TestImage image = patterned_image(c.width, c.height, pnm_channels(c.magic), c.maxval);
    const std::string pnm = to_pnm(image, c.magic);
    const TempFile input(pnm);

    std::vector<std::string> args;
    if (c.progressive)
        args.push_back("--progressive");
    args.push_back(input.path());
    const ProgramResult result = run_jfifenc(args);

    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string expected = reference_jpeg(rescaled_to_8_bits(image), [&](j_compress_ptr info) {
        if (c.progressive)
            jpeg_simple_progression(info);
    });
    // Not EXPECT_EQ on the whole streams: a failure would print megabytes.
    ASSERT_EQ(result.out.size(), expected.size());
    EXPECT_TRUE(result.out == expected) << "the JPEG differs from libjpeg's on the same samples";
}

// The benchmark's kinds at small sizes: 13 and 37 leave tails after every
// vector step, 1001 has many steps and a tail.
INSTANTIATE_TEST_SUITE_P(
    Small, OutputIdentity,
    testing::Values(IdentityCase{"RawPixmap8_13", '6', 255, 13, 7, false},
                    IdentityCase{"RawPixmap8_1001", '6', 255, 1001, 9, false},
                    IdentityCase{"RawGraymap8_37", '5', 255, 37, 7, false},
                    IdentityCase{"RawGraymap8_1001", '5', 255, 1001, 9, false},
                    IdentityCase{"RawPixmap16_37", '6', 65535, 37, 7, false},
                    IdentityCase{"RawPixmap16_1001", '6', 65535, 1001, 9, false},
                    IdentityCase{"RawPixmap1023_37", '6', 1023, 37, 7, false},
                    IdentityCase{"RawPixmap1023_1001", '6', 1023, 1001, 9, false},
                    IdentityCase{"RawGraymap16_37", '5', 65535, 37, 7, false},
                    IdentityCase{"RawGraymap1023_1001", '5', 1023, 1001, 9, false},
                    IdentityCase{"RawBitmap_13", '4', 1, 13, 7, false},
                    IdentityCase{"RawBitmap_1001", '4', 1, 1001, 9, false},
                    IdentityCase{"PlainPixmap8_37", '3', 255, 37, 7, false},
                    IdentityCase{"PlainPixmap8_1001", '3', 255, 1001, 9, false},
                    IdentityCase{"PlainGraymap8_1001", '2', 255, 1001, 9, false},
                    IdentityCase{"PlainPixmap1023_1001", '3', 1023, 1001, 9, false},
                    IdentityCase{"PlainBitmap_1001", '1', 1, 1001, 9, false},
                    IdentityCase{"RawPixmap1_37", '6', 1, 37, 7, false},
                    // Next to the maxvals that have fast paths (1 and 255).
                    IdentityCase{"RawGraymap2_37", '5', 2, 37, 7, false},
                    IdentityCase{"RawPixmap3_37", '6', 3, 37, 7, false},
                    IdentityCase{"RawPixmap254_37", '6', 254, 37, 7, false},
                    IdentityCase{"RawPixmap256_37", '6', 256, 37, 7, false},
                    IdentityCase{"ProgressiveRawPixmap8_37", '6', 255, 37, 7, true},
                    IdentityCase{"ProgressiveRawPixmap8_1001", '6', 255, 1001, 9, true}),
    case_names::by_name);

// Rows longer than the reader's buffer, or many rows to a buffer with the
// buffer's end falling inside a row, a pixel or a number.
INSTANTIATE_TEST_SUITE_P(
    Wide, OutputIdentity,
    testing::Values(IdentityCase{"RawPixmap8_65500", '6', 255, 65500, 5, false},
                    IdentityCase{"RawGraymap8_65499", '5', 255, 65499, 9, false},
                    IdentityCase{"RawPixmap16_50001", '6', 65535, 50001, 3, false},
                    IdentityCase{"RawPixmap1023_50001", '6', 1023, 50001, 3, false},
                    IdentityCase{"RawBitmap_65497", '4', 1, 65497, 40, false},
                    IdentityCase{"PlainPixmap8_20001", '3', 255, 20001, 4, false},
                    IdentityCase{"ProgressiveRawPixmap8_65500", '6', 255, 65500, 3, true}),
    case_names::by_name);

}  // namespace
