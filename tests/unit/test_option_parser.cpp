// The long-option parser.

#include <gtest/gtest.h>

#include "support/case_names.h"

#include <optional>
#include <string>
#include <vector>

#include "toolkit/option_parser.h"

namespace {

using case_names::PrintTo;

// The start values mean "not given". A quality of -1 cannot come from the command line, because
// the option takes only unsigned numbers.
struct Parsed {
    int verbose = 0;
    int quality = -1;
    int quiet = 0;
    std::vector<int> levels;  // the list option's numbers; empty when not given
    // Optional so that "--comment=", which gives an empty string, differs from no comment at all.
    std::optional<std::string> comment;
    std::optional<std::string> restart;
    std::vector<std::string> arguments;  // left after parsing, program name excluded
};

// Parses "prog" followed by args with a table of each kind of option.
Parsed parse(const std::vector<std::string>& args)
{
    // Owns the text of the arguments. The char pointers below refer into these strings, so they
    // are taken only after the last one is added; growing the vector later would leave them
    // dangling.
    std::vector<std::string> storage = {"prog"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> vector;
    for (std::string& s : storage)
        vector.push_back(s.data());

    Parsed parsed;
    // The parser stores a pointer into the argument itself, so the text is copied into the result
    // before storage goes away. Null after parsing means the option was not given.
    const char* comment = nullptr;
    const char* restart = nullptr;
    OptionNumberList levels;
    // "q" begins both "quality" and "quiet": only as an alias can it name one.
    const OptionEntry table[] = {
        {"verbose", OPT_FLAG, &parsed.verbose, 0},   {"quality", OPT_UINT, &parsed.quality, 0},
        {"comment", OPT_STRING, &comment, 0},          {"restart", OPT_STRING, &restart, 0},
        {"quiet", OPT_FLAG, &parsed.quiet, 0},         {"levels", OPT_UINT_LIST, &levels, 0},
        {"q", OPT_UINT, &parsed.quality, OPT_ALIAS},   {"note", OPT_STRING, &comment, OPT_ALIAS},
        {nullptr, OPT_END, nullptr, 0},
    };
    // Goes in as the number of entries and comes back as the number left. For "a --verbose b
    // --quality 5 c" it starts at 7 with the program name and ends at 4, with a, b and c moved up
    // behind the name.
    int count = static_cast<int>(vector.size());
    optParseOptions2(&count, vector.data(), OptionSettings{table});

    // The program name has to stay in front, since the loop below starts at 1 and would otherwise
    // lose an argument.
    EXPECT_EQ(std::string(vector[0]), "prog");
    for (int i = 1; i < count; ++i)
        parsed.arguments.push_back(vector[i]);
    if (comment)
        parsed.comment = comment;
    if (restart)
        parsed.restart = restart;
    // With no list given the count is still 0 and the result is an empty vector.
    parsed.levels.assign(levels.values, levels.values + levels.count);
    return parsed;
}

// The defaults equal those of Parsed, so a row names only what should change and still checks that
// the other options were left alone. The rows use designated initialisers, which must follow the
// order of these members; moving a member breaks rows that name it.
struct GoodCase {
    const char* name;
    std::vector<std::string> args;
    int verbose = 0;
    int quality = -1;
    std::optional<std::string> comment = std::nullopt;
    std::optional<std::string> restart = std::nullopt;
    std::vector<std::string> arguments = {};
    int quiet = 0;
    std::vector<int> levels = {};
};

class Accepted : public testing::TestWithParam<GoodCase> {};

// Compares each destination in every row, so an option that writes into a neighbour's destination
// shows up too.
TEST_P(Accepted, FillsDestinationsAndKeepsArguments)
{
    const GoodCase& c = GetParam();
    Parsed parsed = parse(c.args);
    EXPECT_EQ(parsed.verbose, c.verbose);
    EXPECT_EQ(parsed.quality, c.quality);
    EXPECT_EQ(parsed.comment, c.comment);
    EXPECT_EQ(parsed.restart, c.restart);
    EXPECT_EQ(parsed.arguments, c.arguments);
    EXPECT_EQ(parsed.quiet, c.quiet);
    EXPECT_EQ(parsed.levels, c.levels);
}

// A value is taken whatever it looks like: in ValueIsDoubleDash the "--" belongs to --comment, so
// "-verbose" behind it is still parsed. Otherwise the first "--" ends the options and is removed,
// while a second one stays as an argument. Only the first '=' splits name from value, so
// "--comment=a=b" gives "a=b". A later list replaces an earlier one instead of adding to it: "1,2"
// and then "3" leaves just 3.
INSTANTIATE_TEST_SUITE_P(
    Forms, Accepted,
    testing::Values(
        GoodCase{.name = "Nothing", .args = {}},
        GoodCase{.name = "Shortened", .args = {"--qual", "5"}, .quality = 5},
        GoodCase{.name = "ShortenedOneDash", .args = {"-verb"}, .verbose = 1},
        GoodCase{.name = "ShortenedWithEquals", .args = {"--com=x"}, .comment = "x"},
        GoodCase{.name = "ShortenedToOneLetter", .args = {"-r", "9"}, .restart = "9"},
        GoodCase{.name = "TwoDashesEquals", .args = {"--quality=90"}, .quality = 90},
        GoodCase{.name = "TwoDashesNext", .args = {"--quality", "90"}, .quality = 90},
        GoodCase{.name = "OneDashEquals", .args = {"-quality=90"}, .quality = 90},
        GoodCase{.name = "OneDashNext", .args = {"-quality", "90"}, .quality = 90},
        GoodCase{.name = "FlagTwoDashes", .args = {"--verbose"}, .verbose = 1},
        GoodCase{.name = "FlagOneDash", .args = {"-verbose"}, .verbose = 1},
        GoodCase{.name = "UnsignedZero", .args = {"--quality=0"}, .quality = 0},
        GoodCase{.name = "UnsignedLeadingZeros", .args = {"--quality=007"}, .quality = 7},
        GoodCase{.name = "UnsignedLargest", .args = {"--quality", "2147483647"}, .quality = 2147483647},
        GoodCase{.name = "LaterOccurrenceWins", .args = {"--quality=1", "-quality", "2"}, .quality = 2},
        GoodCase{.name = "StringEmpty", .args = {"--comment="}, .comment = ""},
        GoodCase{.name = "StringWithEquals", .args = {"--comment=a=b"}, .comment = "a=b"},
        GoodCase{.name = "ValueLooksLikeNumber", .args = {"--restart", "-1"}, .restart = "-1"},
        GoodCase{.name = "ValueLooksLikeOption", .args = {"--comment", "--verbose"}, .comment = "--verbose"},
        GoodCase{.name = "ValueLooksLikeUnknownOption", .args = {"--comment", "-x"}, .comment = "-x"},
        GoodCase{.name = "ValueIsDoubleDash", .args = {"--comment", "--", "-verbose"}, .verbose = 1, .comment = "--"},
        GoodCase{.name = "DashIsArgument", .args = {"-", "--verbose"}, .verbose = 1, .arguments = {"-"}},
        GoodCase{.name = "ArgumentsKeepOrder",
                 .args = {"a", "--verbose", "b", "--quality", "5", "c"},
                 .verbose = 1,
                 .quality = 5,
                 .arguments = {"a", "b", "c"}},
        GoodCase{.name = "DoubleDashEndsOptions",
                 .args = {"x", "--", "--verbose", "-q", "--"},
                 .arguments = {"x", "--verbose", "-q", "--"}},
        // An alias, written in full, wins over the names it begins.
        GoodCase{.name = "AliasOneDashNext", .args = {"-q", "5"}, .quality = 5},
        GoodCase{.name = "AliasTwoDashesEquals", .args = {"--q=7"}, .quality = 7},
        GoodCase{.name = "AliasOfString", .args = {"-note", "x"}, .comment = "x"},
        GoodCase{.name = "AliasOfStringTwoDashes", .args = {"--note=x"}, .comment = "x"},
        GoodCase{.name = "ShortenedBesideAlias", .args = {"--qui"}, .quiet = 1},
        GoodCase{.name = "ListOfOne", .args = {"--levels=7"}, .levels = {7}},
        GoodCase{.name = "ListOfFour", .args = {"--levels", "1,2,3,4"}, .levels = {1, 2, 3, 4}},
        GoodCase{.name = "ListLeadingZeros", .args = {"-levels=007,0"}, .levels = {7, 0}},
        GoodCase{.name = "ListLargest", .args = {"--lev", "2147483647,0"}, .levels = {2147483647, 0}},
        GoodCase{.name = "ListLaterOccurrenceWins", .args = {"--levels=1,2", "--levels=3"}, .levels = {3}}),
    case_names::by_name);

// Pins down that no copy is made: a caller must keep its argument strings alive for as long as it
// uses the option's value.
TEST(OptionParser, StringPointsIntoArgument)
{
    char program[] = "prog";
    char option[] = "--comment=hello";
    char* vector[] = {program, option};
    const char* comment = nullptr;
    const OptionEntry table[] = {{"comment", OPT_STRING, &comment, 0}, {nullptr, OPT_END, nullptr, 0}};
    int count = 2;
    optParseOptions2(&count, vector, OptionSettings{table});
    // "--comment=" is 2 + 7 + 1 = 10 characters long. Both sides are char pointers, so EXPECT_EQ
    // compares addresses, not text, and an equal copy elsewhere would fail.
    EXPECT_EQ(comment, option + 10);
    // The option is gone from the count, and only the program name remains.
    EXPECT_EQ(count, 1);
}

TEST(OptionParser, ReadsOnlyUpToCount)
{
    // The entry past the count would be fatal if it were looked at.
    char program[] = "prog";
    char flag[] = "--verbose";
    char beyond[] = "--no-such-option";
    char* vector[] = {program, flag, beyond};
    int verbose = 0;
    const OptionEntry table[] = {{"verbose", OPT_FLAG, &verbose, 0}, {nullptr, OPT_END, nullptr, 0}};
    // One less than the array holds, which puts the unknown option just past the end the parser is
    // told about.
    int count = 2;
    optParseOptions2(&count, vector, OptionSettings{table});
    EXPECT_EQ(verbose, 1);
    // The flag was consumed, and the entry beyond the count did not slip in as an argument.
    EXPECT_EQ(count, 1);
}

// There are no one-letter options but the aliases: "-v" is the beginning of
// two names, and a negative number is no argument but an unknown option.
TEST(OptionParser, OneLetterIsABeginningLikeAnyOther)
{
    // The parser ends the process on a fault, so the call runs in a child process whose exit code
    // and error output are checked. "--version" is not in the table of parse(); the parser itself
    // knows it and counts it among the names that can be shortened.
    EXPECT_EXIT(parse({"-v"}), testing::ExitedWithCode(1),
                "option '-v' is ambiguous; it could be '--verbose' or '--version'");
    // No name begins with 5, so a bare negative number is refused rather than left among the
    // arguments. As the value of a string option "-1" is accepted, because there it is not looked
    // up.
    EXPECT_EXIT(parse({"-5"}), testing::ExitedWithCode(1), "unknown option '-5'");
}

struct RefusedOption {
    const char* name;
    std::vector<std::string> args;
    // Searched for anywhere in the error output, so a row may give only the part it is about.
    // Question marks, brackets and plus signs that are meant literally need a backslash, doubled
    // in the C++ string.
    const char* message;  // regular expression
};

class Refused : public testing::TestWithParam<RefusedOption> {};

TEST_P(Refused, StopsWithMessage)
{
    // The fault must occur inside parse(), before it returns; a call that came back normally would
    // fail the test. The process exits in the child, so the remaining rows still run.
    EXPECT_EXIT(parse(GetParam().args), testing::ExitedWithCode(1), GetParam().message);
}

// Messages name the option in full and by its own name, even when it was given as an alias: "-q"
// without a value complains about --quality, and the misspelt "-ntoe" leads to --comment. Rows
// that end right after "lists them" with a line feed also prove that no suggestion was made.
// "--quality -5" is a bad number and not an unknown option, because the next argument is taken as
// the value first. A list item that is too large is shown both alone and within its whole list, so
// that it can be found among the others.
INSTANTIATE_TEST_SUITE_P(
    Faults, Refused,
    testing::Values(
        RefusedOption{"Unknown", {"--qualty=5"},
                      "jfifenc: unknown option '--qualty'; did you mean '--quality'\\? \\(jfifenc --help lists them\\)\n"},
        RefusedOption{"UnknownFarFromAll", {"--xyzzy"}, "jfifenc: unknown option '--xyzzy' \\(jfifenc --help lists them\\)\n"},
        RefusedOption{"UnknownOneLetterOff", {"-comnent=x"}, "unknown option '-comnent'; did you mean '--comment'"},
        RefusedOption{"Ambiguous", {"--ver"}, "option '--ver' is ambiguous; it could be '--verbose' or '--version'"},
        RefusedOption{"UnknownOneDash", {"-bogus", "x"}, "unknown option '-bogus'"},
        RefusedOption{"ThreeDashes", {"---verbose"}, "unknown option '---verbose'"},
        RefusedOption{"FlagWithValue", {"--verbose=1"}, "option --verbose takes no value, but was given '1'"},
        RefusedOption{"FlagWithEmptyValue", {"-verbose="}, "option --verbose takes no value, but was given ''"},
        RefusedOption{"MissingValue", {"--quality"}, "option --quality needs a value"},
        RefusedOption{"MissingValueOneDash", {"a", "-comment"}, "option --comment needs a value"},
        RefusedOption{"UnsignedEmpty", {"--quality="}, "option --quality needs an unsigned decimal number, not ''"},
        RefusedOption{"UnsignedMinus", {"--quality", "-5"}, "option --quality needs an unsigned decimal number, not '-5'"},
        RefusedOption{"UnsignedPlus", {"--quality", "+5"}, "not '\\+5'"},
        RefusedOption{"UnsignedLeadingBlank", {"--quality", " 5"}, "not ' 5'"},
        RefusedOption{"UnsignedTrailingBlank", {"--quality", "5 "}, "not '5 '"},
        RefusedOption{"UnsignedSuffix", {"--quality=5x"}, "not '5x'"},
        RefusedOption{"UnsignedAboveInt", {"--quality", "2147483648"},
                      "option --quality value '2147483648' is too large \\(at most 2147483647\\)"},
        // Wrapped in 64 bits this would be 5.
        RefusedOption{"UnsignedThatWouldWrap", {"--quality", "18446744073709551621"},
                      "value '18446744073709551621' is too large"},
        // Two neighbours swapped are one slip, so short names get suggestions too.
        RefusedOption{"SwappedLetters", {"--hepl"},
                      "jfifenc: unknown option '--hepl'; did you mean '--help'\\? \\(jfifenc --help lists them\\)\n"},
        RefusedOption{"SwappedLettersOfAlias", {"-ntoe"}, "unknown option '-ntoe'; did you mean '--comment'"},
        // Aliases are never shortened, and a one-letter name is no near miss.
        RefusedOption{"AliasNotShortened", {"-no=x"}, "unknown option '-no' \\(jfifenc --help lists them\\)\n"},
        RefusedOption{"OneLetterNotSuggested", {"-qq"}, "unknown option '-qq' \\(jfifenc --help lists them\\)\n"},
        RefusedOption{"AliasNamedByItsOption", {"-q"}, "option --quality needs a value"},
        RefusedOption{"ShortenedStillAmbiguous", {"--qu"}, "option '--qu' is ambiguous; it could be '--quality' or '--quiet'"},
        // One number keeps the messages of a number option; a comma makes a list.
        RefusedOption{"ListOneNumberNotANumber", {"--levels=x"}, "option --levels needs an unsigned decimal number, not 'x'"},
        RefusedOption{"ListOneNumberTooLarge", {"--levels=2147483648"},
                      "option --levels value '2147483648' is too large \\(at most 2147483647\\)"},
        RefusedOption{"ListEmptyItem", {"--levels=1,,2"},
                      "option --levels needs up to 4 unsigned decimal numbers separated by commas, not '1,,2'"},
        RefusedOption{"ListFive", {"--levels=1,2,3,4,5"}, "up to 4 unsigned decimal numbers separated by commas, not '1,2,3,4,5'"},
        RefusedOption{"ListTrailingComma", {"--levels=1,"}, "separated by commas, not '1,'"},
        RefusedOption{"ListLeadingComma", {"--levels=,1"}, "separated by commas, not ',1'"},
        RefusedOption{"ListBlank", {"--levels=1, 2"}, "separated by commas, not '1, 2'"},
        RefusedOption{"ListSign", {"--levels=1,+2"}, "separated by commas, not '1,\\+2'"},
        RefusedOption{"ListItemTooLarge", {"--levels=1,2147483648"},
                      "option --levels value '2147483648' in '1,2147483648' is too large \\(at most 2147483647\\)"}),
    case_names::by_name);

}  // namespace
