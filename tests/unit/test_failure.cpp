// A failure record turned into its message through the one table: each
// field lands where the text names it, numbers in full, and the file named
// by its role and shown name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/case_names.h"
#include "toolkit/failure.h"

namespace {

using case_names::PrintTo;

// The subject pairs a role, such as XMP file, with the name to show; text is the whole message
// expected.
struct FailureTextCase {
    const char* name;
    Failure failure;
    FailureSubject subject;
    std::string text;
};

// Sets the code and whatever fields the case names, leaving the others at their defaults. The
// setter is a plain function pointer, so a lambda passed here cannot capture anything.
Failure failure_with(FailureCode code, void (*set)(Failure&) = nullptr)
{
    Failure failure;
    failure.code = code;
    if (set)
        set(failure);
    return failure;
}

// The texts use the subject differently: input passes the reader's message through without it,
// read_failed quotes the name but leaves out the role, and the Exif header file role turns to
// lower case in mid-sentence. NameWithBraces has a name that looks like a field and must come out
// as it is, not be filled in.
const FailureTextCase failure_text_cases[] = {
    {"InputInTheReadersWords", failure_with(FailureCode::input, [](Failure& f) { f.message = "premature end of file in row 2"; }),
     {}, "premature end of file in row 2"},
    {"ReadFailed", failure_with(FailureCode::read_failed, [](Failure& f) { f.error = EIO; }), {"XMP file", "a.xmp"},
     std::string("cannot read 'a.xmp': ") + std::strerror(EIO)},
    {"IccTooLarge", failure_with(FailureCode::icc_too_large, [](Failure& f) { f.limit = 16707345; }),
     {"ICC profile file", "big.icc"},
     "ICC profile file 'big.icc' is larger than 16707345 bytes, the most 255 APP2 segments carry"},
    {"SizeAboveFourGigabytesLess", failure_with(FailureCode::icc_size_mismatch, [](Failure& f) {
         // The largest 32-bit value has to print as 4294967295; passed through a signed 32-bit
         // type it would come out as -1.
         f.expected = 0xFFFFFFFF;
         f.got = 300;
     }),
     {"ICC profile file", "p"}, "ICC profile file 'p' is not an ICC profile: its header gives a size of 4294967295 "
                                "bytes, the file holds 300"},
    {"CountMismatch", failure_with(FailureCode::icc_segment_count_mismatch, [](Failure& f) {
         // The text gives count first and got second, so unequal values show a swap.
         f.count = 3;
         f.got = 4;
     }),
     {"Metadata file", "cam.jpg"}, "Metadata file 'cam.jpg' has ICC_PROFILE segments that disagree on their count: 3 and 4"},
    {"SegmentOutOfRange", failure_with(FailureCode::icc_segment_out_of_range, [](Failure& f) {
         // Three different numbers, so each can be traced to its place: offset 16020, segment 4 of
         // 3.
         f.at = 16020;
         f.number = 4;
         f.count = 3;
     }),
     {"XMP file", "x"}, "XMP file 'x' has an ICC_PROFILE segment at offset 16020 numbered 4 of 3"},
    {"ShortExifPayload", failure_with(FailureCode::exif_short_payload, [](Failure& f) {
         // 65533 is the most an APP1 segment can carry, its 16-bit length of 65535 less the two
         // length bytes.
         f.expected = 65533;
         f.got = 3;
     }),
     {"Exif header file", "e"}, "Premature end of file on exif header file 'e'.  Should be 65533 bytes of data, read only 3"},
    {"BareExifTooLarge", failure_with(FailureCode::exif_bare_too_large, [](Failure& f) {
         // The identifier takes 6 bytes of the segment, so a bare block has 65533 - 6 = 65527
         // left.
         f.expected = 65527;
         f.limit = 65533;
     }),
     {"Exif header file", "e"}, "Exif header file 'e' is a bare Exif block of more than 65527 bytes; an APP1 segment "
                                "holds at most 65533 with the 6-byte identifier"},
    {"NameWithBraces", failure_with(FailureCode::empty), {"XMP file", "{at}"}, "XMP file '{at}' is empty"},
    // The parameter files' lines name the file without quotes, as they always have.
    {"TablesFileUnquoted", failure_with(FailureCode::qtables_too_many), {"", "t b.txt"},
     "Too many tables in file t b.txt"},
    {"ScansFileUnquoted", failure_with(FailureCode::scans_too_many_components), {"", "s"},
     "Too many components in one scan in file s"},
};

class FailureTextTest : public testing::TestWithParam<FailureTextCase> {};

TEST_P(FailureTextTest, PutsEachFieldWhereTheTextNamesIt)
{
    const FailureTextCase& c = GetParam();
    // The whole string is compared, so punctuation and spacing count too, such as the two spaces
    // after the full stop in ShortExifPayload.
    EXPECT_EQ(failure_text(c.failure, c.subject), c.text);
}

INSTANTIATE_TEST_SUITE_P(Codes, FailureTextTest, testing::ValuesIn(failure_text_cases), case_names::by_name);

}  // namespace
