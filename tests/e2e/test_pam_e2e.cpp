// PAM input end to end: opaque images give the JPEG of the same samples as a
// graymap or pixmap, byte for byte; alpha is composited over --background as
// a model computed in the test says; faults are reported naming the input.
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/reference_encoder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace pam_e2e_tests {

using case_names::PrintTo;

// The depth counts the alpha channel where there is one: 2 for grey with alpha, 4 for RGB with
// alpha.
struct PamKind {
    const char* name;
    const char* tuple_type;  // "" for none
    int depth;
};

// The name is a std::string and not a pointer as in PamKind, because at_maxvals puts it together
// and the case has to own it.
struct KindAtMaxval {
    std::string name;
    PamKind kind;
    unsigned maxval;
};

// Pairs each kind with four maxvals, except that black and white kinds exist only at maxval 1. The
// six opaque kinds below thus give 1 + 5 * 4 = 21 cases.
std::vector<KindAtMaxval> at_maxvals(const std::vector<PamKind>& kinds)
{
    std::vector<KindAtMaxval> cases;
    for (const PamKind& kind : kinds) {
        // A prefix test, so that BLACKANDWHITE_ALPHA is held to maxval 1 as well.
        const bool bitmap = std::string(kind.tuple_type).starts_with("BLACKANDWHITE");
        for (const unsigned maxval : {1u, 255u, 1023u, 65535u})
            if (!bitmap || maxval == 1)
                cases.push_back({std::string(kind.name) + "Maxval" + std::to_string(maxval), kind, maxval});
    }
    return cases;
}

// Both tests of this fixture run for every kind. The second one is defined after the
// instantiation, which makes no difference, as GoogleTest joins them when the program starts.
class PamOpaqueProgram : public testing::TestWithParam<KindAtMaxval> {};

// The same JPEG as from the graymap or pixmap of the same samples, with any
// background: there is nothing to composite.
TEST_P(PamOpaqueProgram, SameJpegAsTheGraymapOrPixmap)
{
    const KindAtMaxval& c = GetParam();
    // 19 by 11 is a multiple of 8 in neither direction, so the JPEG also has blocks that are only
    // partly covered by the image.
    const TestImage image = patterned_image(19, 11, c.kind.depth, c.maxval);
    const TempFile pam(to_pam(image, c.kind.tuple_type), ".pam");
    // Black and white is compared with a graymap of maxval 1, not with a bitmap: in PAM 1 is
    // white, as in a graymap, while in a PBM 1 is black.
    const TempFile pnm(to_pnm(image, c.kind.depth == 3 ? '6' : '5'));

    const ProgramResult from_pnm = run_jfifenc({pnm.path()});
    ASSERT_EQ(from_pnm.exit_status, 0) << from_pnm.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{pam.path()}, std::vector<std::string>{"--background=#123456", pam.path()}}) {
        const ProgramResult from_pam = run_jfifenc(args);
        ASSERT_EQ(from_pam.exit_status, 0) << from_pam.err;
        EXPECT_EQ(from_pam.err, "");
        EXPECT_TRUE(from_pam.out == from_pnm.out) << args.front();
    }
}

// YCC is not a type that PAM defines. The row expects it to be read by its depth alone, as RGB
// samples without any conversion.
INSTANTIATE_TEST_SUITE_P(TupleTypes, PamOpaqueProgram,
                         testing::ValuesIn(at_maxvals({{"BlackAndWhite", "BLACKANDWHITE", 1},
                                                       {"Grayscale", "GRAYSCALE", 1},
                                                       {"Rgb", "RGB", 3},
                                                       {"Depth1", "", 1},
                                                       {"Depth3", "", 3},
                                                       {"UnknownDepth3", "YCC", 3}})),
                         case_names::by_name);

// Fully opaque alpha: the JPEG of the graymap or pixmap without it.
TEST_P(PamOpaqueProgram, OpaqueAlphaGivesTheSameJpeg)
{
    const KindAtMaxval& c = GetParam();
    const int depth = c.kind.depth + 1;
    TestImage image = patterned_image(19, 11, depth, c.maxval);
    TestImage without{image.width, image.height, c.kind.depth, c.maxval, {}};
    // The last sample of each pixel is alpha: at depth 4 those are samples 3, 7, 11 and so on.
    // They are set to maxval, and the others are copied in order, which leaves the same picture
    // without alpha.
    for (size_t i = 0; i < image.samples.size(); ++i) {
        if (i % static_cast<size_t>(depth) == static_cast<size_t>(depth - 1))
            image.samples[i] = c.maxval;
        else
            without.samples.push_back(image.samples[i]);
    }
    // An empty type stays empty, so such a case relies on the depth alone. YCC becomes YCC_ALPHA,
    // which is an unknown type with depth 4.
    const std::string alpha_type = *c.kind.tuple_type ? std::string(c.kind.tuple_type) + "_ALPHA" : "";
    const TempFile pam(to_pam(image, alpha_type), ".pam");
    const TempFile pnm(to_pnm(without, c.kind.depth == 3 ? '6' : '5'));
    const ProgramResult from_pnm = run_jfifenc({pnm.path()});
    // With black behind it, a pixel that let any background through would come out darker than in
    // the plain image.
    const ProgramResult from_pam = run_jfifenc({"--background=black", pam.path()});
    ASSERT_EQ(from_pam.exit_status, 0) << from_pam.err;
    EXPECT_TRUE(from_pam.out == from_pnm.out);
}

// option is what the program has to parse and colour is what the test composites with, so a colour
// that is parsed wrongly shows as a different JPEG.
struct AlphaProgramCase {
    std::string name;
    KindAtMaxval at;
    const char* option;  // --background's value, or nullptr for none
    TestColour colour;
};

std::vector<AlphaProgramCase> alpha_program_cases()
{
    // Without the option the background is white. In the short form each digit stands for itself
    // twice: #f80 is ff, 88, 00.
    const struct {
        const char* name;
        const char* option;
        TestColour colour;
    } backgrounds[] = {{"Default", nullptr, {255, 255, 255}},
                       {"White", "white", {255, 255, 255}},
                       {"Black", "black", {0, 0, 0}},
                       {"Colour", "#3366cc", {0x33, 0x66, 0xcc}},
                       {"ShortColour", "#f80", {0xff, 0x88, 0x00}}};
    std::vector<AlphaProgramCase> cases;
    // 17 kinds at their maxvals times 5 backgrounds make 85 cases, with names such as
    // GrayscaleAlphaMaxval255Black.
    for (const KindAtMaxval& at : at_maxvals({{"BlackAndWhiteAlpha", "BLACKANDWHITE_ALPHA", 2},
                                              {"GrayscaleAlpha", "GRAYSCALE_ALPHA", 2},
                                              {"RgbAlpha", "RGB_ALPHA", 4},
                                              {"Depth2", "", 2},
                                              {"Depth4", "", 4}}))
        for (const auto& background : backgrounds)
            cases.push_back({at.name + background.name, at, background.option, background.colour});
    return cases;
}

class PamAlphaProgram : public testing::TestWithParam<AlphaProgramCase> {};

// Alpha 0, half and full side by side: libjpeg's JPEG of the composite the
// test computes, rescaled to 8 bits.
TEST_P(PamAlphaProgram, JpegOfTheCompositeComputedHere)
{
    const AlphaProgramCase& c = GetParam();
    const unsigned maxval = c.at.maxval;
    TestImage image = patterned_image(19, 11, c.at.kind.depth, maxval);
    // The two halves lie on either side of the middle: 127 and 128 for maxval 255. For maxval 1
    // they become 0 and 1, so only the extremes remain.
    const unsigned alphas[] = {0, maxval / 2, maxval, (maxval + 1) / 2};
    const size_t depth = static_cast<size_t>(c.at.kind.depth);
    // p counts pixels over the whole image. As a row of 19 is no multiple of 4, each row starts at
    // a different place in the list from the row above, and the alphas do not line up in columns.
    for (size_t p = 0; p * depth < image.samples.size(); ++p)
        image.samples[p * depth + depth - 1] = alphas[p % 4];
    const TempFile pam(to_pam(image, c.at.kind.tuple_type), ".pam");

    std::vector<std::string> args;
    if (c.option)
        args.push_back(std::string("--background=") + c.option);
    args.push_back(pam.path());
    const ProgramResult result = run_jfifenc(args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == reference_jpeg(rescaled_to_8_bits(composited(image, c.colour))));
}

INSTANTIATE_TEST_SUITE_P(TupleTypes, PamAlphaProgram, testing::ValuesIn(alpha_program_cases()),
                         case_names::by_name);

struct MessageCase {
    std::string name;
    std::vector<std::string> args;  // "IMAGE" stands for the input file; without it, input is standard input
    std::string input;
    std::string err;  // the whole of standard error, IMAGE for the file's name
};

class PamMessages : public testing::TestWithParam<MessageCase> {};

// The file is written even for a case that feeds standard input. Whether "IMAGE" is among the
// arguments decides which of the two the program gets.
TEST_P(PamMessages, RefusedWithTheMessage)
{
    const MessageCase& c = GetParam();
    const TempFile input(c.input, ".pam");
    std::vector<std::string> args = c.args;
    bool named = false;
    // Only an argument that is exactly "IMAGE" is replaced, while in the message its first
    // occurrence is, wherever it stands.
    for (std::string& arg : args)
        if (arg == "IMAGE") {
            arg = input.path();
            named = true;
        }
    std::string err = c.err;
    if (const size_t at = err.find("IMAGE"); at != std::string::npos)
        err.replace(at, 5, input.path());
    // A case with a named file gets an empty standard input, so the program cannot pass by reading
    // the image from there.
    const ProgramResult result = run_jfifenc(args, named ? "" : c.input);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, err);
}

// A valid image of one pixel, grey 0x10 with alpha 0x80, so that only the value of --background
// can be at fault in the cases that use it.
const char* const good_pam = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n\x10\x80";

std::string bad_background(const std::string& value)
{
    return "jfifenc: Invalid value for the --background option: '" + value +
           "' (a colour as #rrggbb, #rgb, white or black).\n";
}

// In ShortRows a row takes 2 * 4 = 8 bytes: "12345678" fills row 0 and "abc" leaves row 1 short.
// In AlphaAboveMaxval the byte 0x65 is 101, the alpha of the second pixel. NUL bytes are added as
// characters to a std::string, because a literal converted to one would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Faults, PamMessages,
    testing::Values(
        MessageCase{"NoDepth", {"IMAGE"}, "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n\x01",
                    "jfifenc: IMAGE: the PAM header has no DEPTH\n"},
        MessageCase{"DepthAgainstType", {}, "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
                    "jfifenc: standard input: DEPTH 4 in the header does not suit TUPLTYPE RGB, which has depth 3\n"},
        MessageCase{"ShortRows", {"IMAGE"}, "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nENDHDR\n12345678abc",
                    "jfifenc: IMAGE: premature end of file in row 1\n"},
        MessageCase{"AlphaAboveMaxval", {"IMAGE"}, "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 100\nENDHDR\n\x01\x02\x03\x65",
                    "jfifenc: IMAGE: sample value 101 at row 0, column 1 exceeds maxval 100\n"},
        // A NUL byte is shown escaped like any other control byte, never cuts the name short.
        MessageCase{"NulInFieldName", {"IMAGE"},
                    std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nAB") + '\0' + "CD 1\nENDHDR\n\x01",
                    "jfifenc: IMAGE: unknown field 'AB\\x00CD' in the PAM header\n"},
        MessageCase{"NoEndOfHeaderBeforeNulSamples", {"IMAGE"},
                    std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n") + '\0' + "\x7f\n",
                    "jfifenc: IMAGE: unknown field '\\x00\\x7f' in the PAM header\n"},
        MessageCase{"NulInTupleType", {"IMAGE"},
                    std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB") + '\0' + "X\nENDHDR\n\x01",
                    "jfifenc: IMAGE: premature end of file in row 0\n"},
        MessageCase{"BackgroundName", {"--background=red", "IMAGE"}, good_pam, bad_background("red")},
        MessageCase{"BackgroundNoHash", {"--background=336699", "IMAGE"}, good_pam, bad_background("336699")},
        MessageCase{"BackgroundFourDigits", {"--background=#3369", "IMAGE"}, good_pam, bad_background("#3369")},
        MessageCase{"BackgroundSevenDigits", {"--background=#3366990", "IMAGE"}, good_pam,
                    bad_background("#3366990")},
        MessageCase{"BackgroundNotHex", {"--background=#33669g", "IMAGE"}, good_pam, bad_background("#33669g")},
        MessageCase{"BackgroundEmpty", {"--background=", "IMAGE"}, good_pam, bad_background("")}),
    case_names::by_name);

// Grey with alpha over a colour takes the colour's grey.
TEST(PamGreyOverColour, TheColoursGreyAsBackground)
{
    // The appended NUL is the alpha sample. With alpha 0 nothing of the grey 0x10 remains and the
    // pixel is the background alone.
    const TempFile pam(std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n\x10") + '\0', ".pam");
    // 98.379 rounds to 98, which is 0x62, the only sample of this graymap.
    const TempFile pgm("P5 1 1 255\n\x62");  // 0.299 * 0x33 + 0.587 * 0x66 + 0.114 * 0xcc = 98.379
    const ProgramResult from_pam = run_jfifenc({"--background=#3366cc", pam.path()});
    const ProgramResult from_pgm = run_jfifenc({pgm.path()});
    ASSERT_EQ(from_pam.exit_status, 0) << from_pam.err;
    EXPECT_TRUE(from_pam.out == from_pgm.out);
}

// ---- read on a second thread ----


struct ReadAheadCase {
    std::string name;
    int depth;
    unsigned maxval;
    // The row, counted from 0, in the middle of which the file ends. As 0 means no cut, a cut in
    // row 0 cannot be asked for.
    size_t cut_in_row;  // 0: the whole image
};

class PamReadAhead : public testing::TestWithParam<ReadAheadCase> {};

// Over a million samples, so a second thread reads the rows: the same JPEG
// and messages as on one thread, and the composite computed here.
TEST_P(PamReadAhead, SameAsOneThread)
{
    const ReadAheadCase& c = GetParam();
    // With one core the comparison below would set one thread against one thread and prove
    // nothing, so the test fails instead of passing.
    ASSERT_GT(sysconf(_SC_NPROCESSORS_ONLN), 1) << "a second thread is used only with two cores or more";
    constexpr int height = 1000;
    // Gives 2.1 million samples at depth 3, 2.8 million at depth 4 and 2.2 million at depth 2.
    const int width = c.depth >= 3 ? 700 : 1100;
    TestImage image = patterned_image(width, height, c.depth, c.maxval);
    const size_t depth = static_cast<size_t>(c.depth);
    // An even depth means that the last sample is alpha. The formula steps by 13 and wraps within
    // 0 to maxval: for 255 it gives 0, 13, 26 up to 247, then 4.
    if (depth % 2 == 0)
        for (size_t p = 0; p * depth < image.samples.size(); ++p)
            image.samples[p * depth + depth - 1] = static_cast<unsigned>((p * 13) % (c.maxval + 1));
    std::string pam = to_pam(image, "");
    const size_t row_bytes = static_cast<size_t>(width) * depth * (c.maxval > 255 ? 2 : 1);
    // Takes off all rows from the cut onwards, then gives half a row back. For the cut in row 700
    // a row is 700 * 4 * 2 = 5600 bytes, so 300 rows or 1,680,000 bytes go and 2800 return: rows 0
    // to 699 are whole and row 700 ends halfway.
    if (c.cut_in_row > 0)
        pam.resize(pam.size() - (height - c.cut_in_row) * row_bytes + row_bytes / 2);
    const TempFile input(pam, ".pam");
    const std::vector<std::string> args = {"--background=#3366cc", input.path()};

    const ProgramResult threaded = run_jfifenc_with_threads("2", args);
    const ProgramResult single = run_jfifenc_with_threads("1", args);
    EXPECT_EQ(threaded.exit_status, single.exit_status);
    EXPECT_EQ(threaded.err, single.err);
    EXPECT_TRUE(threaded.out == single.out) << "the JPEG bytes differ";
    // Agreement between the two runs is not enough, as both could be wrong in the same way, so the
    // message is also compared with the row at which the file was cut.
    if (c.cut_in_row > 0) {
        EXPECT_EQ(threaded.exit_status, 1);
        EXPECT_EQ(threaded.err,
                  "jfifenc: " + input.path() + ": premature end of file in row " + std::to_string(c.cut_in_row) + "\n");
        return;
    }
    ASSERT_EQ(threaded.exit_status, 0) << threaded.err;
    // Without alpha the background given in args must have no effect, and the samples are expected
    // as they are.
    const TestImage expected = depth % 2 == 0 ? composited(image, TestColour{0x33, 0x66, 0xcc}) : image;
    EXPECT_TRUE(threaded.out == reference_jpeg(rescaled_to_8_bits(expected)));
}

INSTANTIATE_TEST_SUITE_P(Images, PamReadAhead,
                         testing::Values(ReadAheadCase{"Rgb8", 3, 255, 0}, ReadAheadCase{"RgbAlpha8", 4, 255, 0},
                                         ReadAheadCase{"GreyAlpha16", 2, 65535, 0},
                                         ReadAheadCase{"RgbAlpha1000CutInRow700", 4, 1000, 700}),
                         case_names::by_name);

}  // namespace pam_e2e_tests
