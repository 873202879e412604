// Reading on a second thread changes nothing a user can see: the same JPEG
// bytes, the same messages in the same order, the same exit status as a run
// on one thread (JFIFENC_THREADS=1), for good images and for images whose
// fault the reading thread meets long before the compressor gets there.
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/reference_encoder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;


struct ReadAheadCase {
    const char* name;
    char magic;
    unsigned maxval;
    int width;
    int height;
    // Turns the good file into a bad one ("" leaves it good).
    std::string (*damage)(const std::string& pnm, int width, int channels);
    const char* message;  // the fatal message expected, or "" for none
    bool trace;           // --tracelevel=2: "Converting Row" lines for every row
};

std::string keep(const std::string& pnm, int, int)
{
    return pnm;
}

// Cut in the middle of row 700 of a raw file.
std::string cut_in_row_700(const std::string& pnm, int width, int channels)
{
    const size_t row = static_cast<size_t>(width * channels);
    return pnm.substr(0, pnm.size() - static_cast<size_t>(1000 - 700) * row + row / 2);
}

// The last sample of raw row 600 (1000 rows, maxval 200) made 201.
std::string above_maxval_in_row_600(const std::string& pnm, int width, int channels)
{
    const size_t row = static_cast<size_t>(width * channels);
    std::string bad = pnm;
    bad[pnm.size() - static_cast<size_t>(1000 - 601) * row - 1] = static_cast<char>(201);
    return bad;
}

// A letter in place of a plain number's separator, near the end.
std::string junk_near_the_end(const std::string& pnm, int, int)
{
    std::string bad = pnm;
    const size_t at = bad.find(' ', bad.size() - 2000);
    bad[at] = 'x';
    return bad;
}

class ReadAhead : public testing::TestWithParam<ReadAheadCase> {};

TEST_P(ReadAhead, SameAsOneThread)
{
    const ReadAheadCase& c = GetParam();
    ASSERT_GT(sysconf(_SC_NPROCESSORS_ONLN), 1) << "a second thread is used only with two cores or more";
    const TestImage image = patterned_image(c.width, c.height, pnm_channels(c.magic), c.maxval);
    const TempFile input(c.damage(to_pnm(image, c.magic), c.width, pnm_channels(c.magic)));
    std::vector<std::string> args;
    if (c.trace)
        args.push_back("--tracelevel=2");
    args.push_back(input.path());

    const ProgramResult threaded = run_jfifenc_with_threads("2", args);
    const ProgramResult single = run_jfifenc_with_threads("1", args);

    EXPECT_EQ(threaded.exit_status, single.exit_status);
    EXPECT_EQ(threaded.err, single.err);
    ASSERT_EQ(threaded.out.size(), single.out.size());
    EXPECT_TRUE(threaded.out == single.out) << "the JPEG bytes differ";
    if (std::string(c.message).empty()) {
        EXPECT_EQ(threaded.exit_status, 0) << threaded.err;
        if (!c.trace) {
            EXPECT_EQ(threaded.err, "");
            EXPECT_TRUE(threaded.out == reference_jpeg(rescaled_to_8_bits(image)));
        }
    } else {
        EXPECT_EQ(threaded.exit_status, 1);
        // The fault is the last line, after every row before it was written.
        const std::string last = "jfifenc: " + input.path() + ": " + std::string(c.message) + "\n";
        ASSERT_GE(threaded.err.size(), last.size());
        EXPECT_EQ(threaded.err.substr(threaded.err.size() - last.size()), last) << threaded.err;
    }
}

// Each over READ_AHEAD_MIN_SAMPLES, so the thread is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAhead,
    testing::Values(
        ReadAheadCase{"RawPixmap8", '6', 255, 700, 1000, keep, "", false},
        ReadAheadCase{"RawGraymap16", '5', 65535, 1100, 1000, keep, "", false},
        ReadAheadCase{"RawBitmap", '4', 1, 1500, 1000, keep, "", false},
        ReadAheadCase{"PlainPixmap", '3', 255, 500, 700, keep, "", false},
        ReadAheadCase{"RawPixmap8Traced", '6', 255, 700, 1000, keep, "", true},
        ReadAheadCase{"CutShort", '6', 255, 700, 1000, cut_in_row_700, "premature end of file in row 700", false},
        ReadAheadCase{"CutShortTraced", '6', 255, 700, 1000, cut_in_row_700, "premature end of file in row 700", true},
        ReadAheadCase{"AboveMaxval", '5', 200, 1100, 1000, above_maxval_in_row_600,
                      "sample value 201 at row 600, column 1099 exceeds maxval 200", true},
        ReadAheadCase{"PlainJunk", '3', 255, 500, 700, junk_near_the_end,
                      "unexpected character 'x' in the plain data at row 699, column 311", false}),
    case_names::by_name);

}  // namespace
