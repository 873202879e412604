/*
 * Runs the two number readers over short texts and compares every call with a table row giving
 * whether a number was found, its value and what ended it. Both readers have the same signature,
 * so one helper drives either of them, calling it repeatedly on a single source so that each call
 * goes on where the last one stopped. The rows therefore list their calls in order, and a wrong
 * step early on would shift those after it. A last group replaces the memory stream with one that
 * fails after its text, to check that a read error is reported apart from the end of the file.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compressor/number_reader.h"
#include "support/case_names.h"
#include "support/scripted_stream.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

// One call's expected outcome. `end` is the terminator (next_file_number) or
// the separator (next_scan_number); `value` is checked only when found.
struct Read {
    bool found;
    int value;
    int end;
};
Read number(int value, int end) { return {true, value, end}; }
// The 0 is only a filler, since the value is not compared when no number is found.
Read nothing(int end) { return {false, 0, end}; }

struct ReaderCase {
    const char* name;
    std::string text;
    // The list may end before the text is used up; what would come after it is then not checked.
    std::vector<Read> reads;  // in call order, from the start of the text
};


using Reader = bool (*)(NumberSource&, int*, int*);

void check_reads(Reader reader, const ReaderCase& c)
{
    FilePtr stream = memory_stream(c.text);
    // One source for the whole row: the reading position and read_error must carry over from call
    // to call.
    NumberSource source{stream.get()};
    for (size_t i = 0; i < c.reads.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        // If a reader reports a number but does not store it, this value stays and the comparison
        // fails, which a start value of 0 would hide in rows that expect 0.
        int value = INT_MIN + 12345;  // a sentinel no case expects
        int end = 0;
        const Read& expected = c.reads[i];
        // Stops the row at the first wrong outcome, because later calls would be compared with the
        // wrong entries.
        ASSERT_EQ(reader(source, &value, &end), expected.found);
        // Reaching the end of the text is not an error, so this stays 0 even when end is EOF.
        EXPECT_EQ(source.read_error, 0);
        if (expected.found) {
            EXPECT_EQ(value, expected.value);
        }
        EXPECT_EQ(end, expected.end);
    }
}

class FileNumber : public testing::TestWithParam<ReaderCase> {};

TEST_P(FileNumber, ReadsNumbersAndTerminators) { check_reads(next_file_number, GetParam()); }

// The terminator is the byte directly behind the number, and it is consumed: after "333\r\n" the
// first end is the carriage return and the next call finds only the end. A comment counts as its
// line feed, so "12#c\n34" ends 12 with '\n'. For the wrapping, 99999999999 - 23 * 4294967296 =
// 1215752191, and 12345678901 leaves 3755744309, which as a signed value is -539222987.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNumber,
    testing::Values(
        ReaderCase{"BlanksAndLineEnds",
                   " 1\t22\n333\r\n",
                   {number(1, '\t'), number(22, '\n'), number(333, '\r'), nothing(EOF)}},
        ReaderCase{"LeadingZeros", "007 0", {number(7, ' '), number(0, EOF)}},
        ReaderCase{"CommentInsideNumberEndsIt", "12#c\n34", {number(12, '\n'), number(34, EOF)}},
        ReaderCase{"CommentRunningToEndOfFile", "5#no line feed", {number(5, EOF), nothing(EOF)}},
        ReaderCase{"CommentsBeforeNumber", "# one\n#two\n\n  8 ", {number(8, ' '), nothing(EOF)}},
        ReaderCase{"CommentsAndBlanksOnly", "# first\n \t\n# last", {nothing(EOF)}},
        ReaderCase{"Empty", "", {nothing(EOF), nothing(EOF)}},
        ReaderCase{"MinusIsNotASign", "-5", {nothing('-'), number(5, EOF)}},
        ReaderCase{"CommaDirectlyBehindNumber", "1,2", {number(1, ','), number(2, EOF)}},
        ReaderCase{"CommaAfterBlankIsData", "1 ,2", {number(1, ' '), nothing(','), number(2, EOF)}},
        ReaderCase{"LetterEndsNumber", "9x", {number(9, 'x'), nothing(EOF)}},
        ReaderCase{"SemicolonAndColon", "3;4:", {number(3, ';'), number(4, ':'), nothing(EOF)}},
        // A byte above 127 must reach the caller as itself, not as a negative char.
        ReaderCase{"HighByte", "\xff", {nothing(0xff)}},
        // Huge numbers wrap modulo 2^32 and read as signed 32-bit values.
        ReaderCase{"LargestSigned", "2147483647", {number(INT_MAX, EOF)}},
        ReaderCase{"WrapsToMinimum", "2147483648", {number(INT_MIN, EOF)}},
        ReaderCase{"WrapsToMinusOne", "4294967295", {number(-1, EOF)}},
        ReaderCase{"WrapsToZero", "4294967296", {number(0, EOF)}},
        ReaderCase{"WrapsTwiceOrMore",
                   "99999999999 12345678901",
                   {number(1215752191, ' '), number(-539222987, EOF)}}),
    case_names::by_name);

class ScanNumber : public testing::TestWithParam<ReaderCase> {};

TEST_P(ScanNumber, ReadsNumbersAndSeparators) { check_reads(next_scan_number, GetParam()); }

// Unlike the file reader, this one looks past white space and comments for the separator, so "3 ;"
// ends with ';' and not with the blank. A comma or a stray letter is swallowed and reported as a
// blank, but only one of them: in "1,,2" the second comma is left for the next call, which finds
// no number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanNumber,
    testing::Values(
        ReaderCase{"BlankCommaBlank", "1 , 2", {number(1, ' '), number(2, EOF)}},
        ReaderCase{"Comma", "1,2", {number(1, ' '), number(2, EOF)}},
        // The digit that ends the white space belongs to the next number.
        ReaderCase{"BlanksBetweenNumbers", "1 \n\t 23", {number(1, ' '), number(23, EOF)}},
        ReaderCase{"BlankBeforeSemicolon", "3 ;", {number(3, ';'), nothing(EOF)}},
        ReaderCase{"SemicolonDirectly", "3;4", {number(3, ';'), number(4, EOF)}},
        ReaderCase{"ColonAfterLineEnd", "3\n:", {number(3, ':'), nothing(EOF)}},
        ReaderCase{"EndOfFile", "3", {number(3, EOF), nothing(EOF)}},
        ReaderCase{"TrailingBlanksThenEnd", "3 \n\n", {number(3, EOF)}},
        ReaderCase{"CommentBetweenNumbers", "1 # one\n 2;", {number(1, ' '), number(2, ';')}},
        ReaderCase{"CommentBeforeSeparator", "1 # one\n;", {number(1, ';')}},
        ReaderCase{"CommentToEndOfFile", "1 # one", {number(1, EOF)}},
        ReaderCase{"LetterAfterBlank", "1 x 2", {number(1, ' '), number(2, EOF)}},
        ReaderCase{"TwoCommas", "1,,2", {number(1, ' '), nothing(','), number(2, EOF)}},
        ReaderCase{"TwoLettersAfterBlank", "1 x y", {number(1, ' '), nothing('y'), nothing(EOF)}},
        ReaderCase{"CommentsOnly", "# nothing\n# here\n", {nothing(EOF)}},
        ReaderCase{"SeparatorFirst", ";1", {nothing(';'), number(1, EOF)}},
        ReaderCase{"WrapsLikeFileNumbers", "4294967295;", {number(-1, ';')}}),
    case_names::by_name);

// Text, then a read that fails: the reader gives what it has, as at the end
// of the file, with the failure's errno beside it from the call that met it
// on, and never reads again.
struct FailureCase {
    const char* name;
    Reader reader;
    std::string text;         // handed over before the failure
    int error;
    std::vector<Read> reads;  // in call order; the last call meets the failure
};

class NumberReadFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(NumberReadFailure, IsKeptApartFromTheEnd)
{
    const FailureCase& c = GetParam();
    ScriptedSource script{.text = c.text, .error = c.error};
    const FilePtr stream = open_scripted(script);
    NumberSource source{stream.get()};
    for (size_t i = 0; i < c.reads.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        int value = INT_MIN + 12345;
        int end = 0;
        ASSERT_EQ(c.reader(source, &value, &end), c.reads[i].found);
        if (c.reads[i].found) {
            EXPECT_EQ(value, c.reads[i].value);
        }
        EXPECT_EQ(end, c.reads[i].end);
        // Only the last listed call may show the error. With "1 22" the first call stops at the
        // blank and must still report 0; the second runs into the failure while reading 22.
        EXPECT_EQ(source.read_error, i + 1 == c.reads.size() ? c.error : 0);
    }
    // One call beyond the list: it must find nothing, keep the first error and leave the stream
    // alone, which the count of failed reads proves.
    int value = 0;
    int end = 0;
    EXPECT_FALSE(c.reader(source, &value, &end));
    EXPECT_EQ(end, EOF);
    EXPECT_EQ(source.read_error, c.error);
    EXPECT_EQ(script.failed_reads, 1) << "read again after a failed read";
}

// The readers meet the failure at different calls. For "5 # note" the file reader returns 5 at the
// blank and fails in the next call, while for "3 \n" the scan reader is still looking for a
// separator and fails in the same call that returns 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberReadFailure,
    testing::Values(
        FailureCase{"FileNumberAtOnce", next_file_number, "", EIO, {nothing(EOF)}},
        FailureCase{"FileNumberCutShort", next_file_number, "1 22", ENXIO,
                    {number(1, ' '), number(22, EOF)}},
        FailureCase{"FileNumberInComment", next_file_number, "5 # note", ETIMEDOUT,
                    {number(5, ' '), nothing(EOF)}},
        FailureCase{"ScanNumberAtOnce", next_scan_number, "", EIO, {nothing(EOF)}},
        FailureCase{"ScanNumberCutShort", next_scan_number, "0 1", EIO, {number(0, ' '), number(1, EOF)}},
        FailureCase{"ScanNumberBeforeSeparator", next_scan_number, "3 \n", ECONNRESET, {number(3, EOF)}}),
    case_names::by_name);

}  // namespace
