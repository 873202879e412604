// Other tools' spellings, shortened names of options taken only in full,
// and -r meant as recursive: one line naming what jfifenc takes instead,
// status 1, nothing converted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/metadata_builder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace habit_hint_tests {
namespace {

using case_names::PrintTo;

struct HintCase {
    const char* name;
    std::vector<std::string> args;  // then the image
    std::string err;                // exact
};

const HintCase hint_cases[] = {
    {"SamplingFactor", {"-sampling-factor", "4:2:0"},
     "jfifenc: '-sampling-factor' is not an option here; --sample=4:2:0 does that\n"},
    {"SamplingFactorWithEquals", {"--sampling-factor=2x2,1x1,1x1"},
     "jfifenc: '--sampling-factor' is not an option here; --sample=2x2,1x1,1x1 does that\n"},
    {"ColorspaceGray", {"-colorspace", "Gray"}, "jfifenc: '-colorspace' is not an option here; --grayscale does that\n"},
    {"ColorspaceOtherIsUnknown", {"-colorspace", "sRGB"},
     "jfifenc: unknown option '-colorspace' (jfifenc --help lists them)\n"},
    {"InterlacePlane", {"-interlace", "Plane"}, "jfifenc: '-interlace' is not an option here; --progressive does that\n"},
    {"InterlaceNone", {"-interlace", "None"},
     "jfifenc: '-interlace' is not an option here; jfifenc writes sequential JPEGs unless --progressive is given\n"},
    {"DefineExtent", {"-define", "jpeg:extent=200kb"}, "jfifenc: '-define' is not an option here; --size=200k does that\n"},
    {"DefineExtentMegabytes", {"-define", "jpeg:extent=2MB"}, "jfifenc: '-define' is not an option here; --size=2M does that\n"},
    {"DefineExtentBytes", {"-define", "jpeg:extent=150000"},
     "jfifenc: '-define' is not an option here; --size=150000 does that\n"},
    {"Strip", {"-strip"},
     "jfifenc: '-strip' is not an option here; jfifenc adds no metadata unless asked (--comment, --exif, --xmp, "
     "--icc, --metadata), so there is nothing to strip\n"},
    {"Resize", {"-resize", "50%"},
     "jfifenc: '-resize' is not an option here; jfifenc converts without resizing: the JPEG has the image's own "
     "size\n"},
    {"Scale", {"-scale", "800x600"},
     "jfifenc: '-scale' is not an option here; jfifenc converts without resizing: the JPEG has the image's own "
     "size\n"},
    {"BackgroundShortened", {"--backg=black"},
     "jfifenc: unknown option '--backg'; --background is taken only in full, never shortened\n"},
    {"AdaptiveShortened", {"--adapt"}, "jfifenc: unknown option '--adapt'; --adaptive is taken only in full, never shortened\n"},
    {"UprightShortened", {"-upr"}, "jfifenc: unknown option '-upr'; --upright is taken only in full, never shortened\n"},
    {"ShortenedToTwoFullOnly", {"-up"},
     "jfifenc: unknown option '-up'; --upright or --update are taken only in full, never shortened\n"},
    {"RecursiveBeforeOutdir", {"-r", "--outdir=out"},
     "jfifenc: -r is --restart, which takes a number, not '--outdir=out'; folders are converted recursively "
     "anyway, so leave out -r\n"},
    {"RecursiveBeforeOutput", {"-r", "-o"},
     "jfifenc: -r is --restart, which takes a number, not '-o'; folders are converted recursively anyway, so "
     "leave out -r\n"},
    // Other bad values keep their message.
    {"RestartWord", {"-r", "photos"}, "jfifenc: Invalid value for the --restart option : 'photos'.\n"},
};

class HabitHint : public testing::TestWithParam<HintCase> {};

TEST_P(HabitHint, NamesJfifencsOwnOption)
{
    const HintCase& c = GetParam();
    const TempFile image(letter_f_image(), ".pgm");
    std::vector<std::string> args = c.args;
    args.push_back(image.path());

    const ProgramResult r = run_jfifenc(args);

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Messages, HabitHint, testing::ValuesIn(hint_cases), case_names::by_name);

// The same words as the value of an option are values, as they always were.
TEST(HabitHint, AsAValueTheyAreTaken)
{
    const TempFile image(letter_f_image(), ".pgm");
    const ProgramResult r = run_jfifenc({"--comment", "-strip", image.path()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace habit_hint_tests
