/*
 * Runs jfifenc's command line reader on made-up argument lists and compares the record it fills
 * in, or the message it stops with, against tables of cases. An accepted line goes through a
 * holder that builds an argument vector and is kept for the rest of the run, because the record's
 * option texts are pointers into those words. A refused line ends the process, so those cases run
 * as death tests in a child and match what it prints. Spellings of option names are compared
 * through one text listing the fields that were set.
 */
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/options.h"
#include "support/case_names.h"
#include "support/death_message.h"

namespace {

using case_names::PrintTo;

// Keeps the argument texts alive: the record points into them.
struct CommandLine {
    // Owns the characters. It must not grow or be reordered once vector is filled, since a short
    // string keeps its characters inside the string object itself and would take them along when
    // moved.
    std::vector<std::string> texts;
    // Pointers into texts, in the shape of main's argv. A copy of the whole struct would still
    // point at the original's texts, so objects are built in place and not copied.
    std::vector<char*> vector;
    // Filled by interpret(); until then it holds only its own defaults.
    RunRequest request;
    ConversionOptions& options = request.options;

    // Takes the words as a user would type them after the program's name. The list is taken by
    // value, so a caller may hand over a temporary.
    explicit CommandLine(std::vector<std::string> args)
    {
        // Index 0 is the program's name, as in a real argv, so the first word given to the
        // constructor is texts[1].
        texts.push_back("jfifenc");
        texts.insert(texts.end(), args.begin(), args.end());
        // The pointers are taken in a second pass, after the last insertion: an insertion that
        // made texts reallocate would leave pointers taken earlier dangling.
        for (auto& t : texts)
            vector.push_back(t.data());
    }
    void interpret()
    {
        // Returns only when the line is accepted; a refused one prints its message and exits with
        // status 1, which is why the refusals below are tested through EXPECT_EXIT.
        interpret_command_line(static_cast<int>(vector.size()), vector.data(), &request);
    }
};

// The record's texts point into the arguments, which like a real argument
// vector must outlive it: every command line interpreted here is kept.
const RunRequest& interpret_request(std::vector<std::string> args)
{
    // A list, not a vector: its elements stay where they are as more are added, so references
    // returned by earlier calls remain valid. Being static, it lasts until the program ends.
    static std::list<CommandLine> kept;
    // Built directly inside the list, so that the argument pointers are taken from the strings at
    // their final address.
    CommandLine& line = kept.emplace_back(std::move(args));
    // Interpreted only after it is stored, as the record takes pointers to the stored words.
    line.interpret();
    return line.request;
}

// The reference leads into the kept list. Tests that copy the options instead are fine too,
// because the copied text pointers still lead to the kept words.
const ConversionOptions& interpret(std::vector<std::string> args)
{
    // The inputs are dropped here; a test that needs them or the output path calls
    // interpret_request itself.
    return interpret_request(std::move(args)).options;
}

// The one image's argument, "-" for standard input.
std::string image_of(std::vector<std::string> args)
{
    // Held by reference, which is sound because the request lives in the static list and not in
    // this call.
    const RunRequest& request = interpret_request(std::move(args));
    // The inputs can be empty, as they are with --files0-from, and front() of an empty vector is
    // undefined; such a line gives an empty text here.
    return request.inputs.empty() ? std::string() : request.inputs.front();
}

// Fixes the value that stands for "not given" in each field. Later code can tell such a value from
// one the user typed, so a changed default here changes meaning and not just a number.
TEST(CommandLine, DefaultsWithoutOptions)
{
    // The argument vector holds the program's name alone.
    const RunRequest& request = interpret_request({});
    const ConversionOptions& o = request.options;
    // With no name on the line the reader itself puts "-" in the list, so the input is standard
    // input and the list is not empty.
    EXPECT_EQ(request.inputs, std::vector<std::string>{"-"});
    EXPECT_EQ(o.verbose, 0);
    // -1 rather than 0, because 0 is a quality a user may ask for: --quality=0 is accepted and
    // kept as 0.
    EXPECT_EQ(o.quality, -1);
    // The slots stay at -1 unless a list with a comma is given; fields_set below relies on this to
    // tell --quality=80 from --quality=80,80.
    for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot)
        EXPECT_EQ(o.slot_quality[slot], -1) << "slot " << slot;
    EXPECT_EQ(o.force_baseline, 0);
    EXPECT_EQ(o.progressive, 0);
    EXPECT_EQ(o.arithmetic, 0);
    EXPECT_EQ(o.dct_method, JDCT_ISLOW);
    EXPECT_EQ(o.grayscale, 0);
    // 0 is a limit that can be typed (--maxmemory 0 gives 0), so the absence of one needs a value
    // outside the accepted range.
    EXPECT_EQ(o.max_memory_bytes, -1);
    EXPECT_EQ(o.trace_level, 0);
    // A null pointer means the option was absent, whereas an empty text means it was given with
    // nothing after the equals sign; --qslots= shows the second case further down.
    EXPECT_EQ(o.slot_spec, nullptr);
    EXPECT_EQ(o.quant_table_path, nullptr);
    EXPECT_EQ(o.sample_spec, nullptr);
    EXPECT_EQ(o.scan_script_path, nullptr);
    // Not given differs from a typed factor, whose highest accepted value is 100.
    EXPECT_EQ(o.smoothing, -1);
    EXPECT_EQ(o.optimize, 0);
    // A kind of its own, since --restart 0 is a valid request that gives RESTART_IN_ROWS with a
    // count of 0.
    EXPECT_EQ(o.restart_kind, RESTART_NOT_GIVEN);
    EXPECT_EQ(o.comment, nullptr);
    EXPECT_EQ(o.exif_path, nullptr);
    EXPECT_EQ(o.icc_path, nullptr);
    EXPECT_EQ(o.xmp_path, nullptr);
    EXPECT_EQ(o.metadata_path, nullptr);
}

// The value of --quality stands as a word of its own in the last case, so the reader must consume
// "80" with its option and not take it for an image.
TEST(CommandLine, InputArgument)
{
    EXPECT_EQ(image_of({"-"}), "-");
    EXPECT_EQ(image_of({"image.ppm"}), "image.ppm");
    EXPECT_EQ(image_of({"--quality", "80", "image.ppm"}), "image.ppm");
}

// Inputs are strings of the record's own, unlike the option texts, which are pointers. The test
// uses a CommandLine directly because it needs to change the words after they were read.
TEST(CommandLine, InputPathIsACopy)
{
    CommandLine line({"image.ppm"});
    line.interpret();
    // texts[1] is "image.ppm", after the program's name. Had the record kept a pointer, or read
    // the name late, the check below would see "Xmage.ppm".
    line.texts[1][0] = 'X';
    EXPECT_EQ(line.request.inputs.front(), "image.ppm");
}

// Some option parsers, GNU getopt among them, move the plain arguments behind the options. The
// image here stands between two options so that any such reordering would show.
TEST(CommandLine, CallersVectorIsLeftAsItWas)
{
    CommandLine line({"--verbose", "image.ppm", "--quality=5"});
    // A copy of the pointers, so the comparison is of addresses and their order, not of the
    // characters they lead to.
    const std::vector<char*> before = line.vector;
    line.interpret();
    EXPECT_EQ(line.vector, before);
}

// Gives many options on one line, so a value stored in a neighbour's field would be caught. No
// image is named, which is allowed because none of the file options here asks for standard input.
TEST(CommandLine, FlagsAndValues)
{
    const ConversionOptions o = interpret(
        {"--verbose", "--quality=90", "--baseline", "--progressive", "--arithmetic", "--greyscale",
         "--tracelevel=3", "--qslots=0,1", "--qtables=t.txt", "--sample=2x2", "--scans=s.txt",
         "--smooth=100", "--optimise", "--comment=hello", "--exif=e.bin", "--icc=p.icc", "--xmp=x.xmp"});
    EXPECT_EQ(o.verbose, 1);
    EXPECT_EQ(o.quality, 90);
    EXPECT_EQ(o.force_baseline, 1);
    EXPECT_EQ(o.progressive, 1);
    EXPECT_EQ(o.arithmetic, 1);
    EXPECT_EQ(o.grayscale, 1);
    EXPECT_EQ(o.trace_level, 3);
    EXPECT_STREQ(o.slot_spec, "0,1");
    EXPECT_STREQ(o.quant_table_path, "t.txt");
    EXPECT_STREQ(o.sample_spec, "2x2");
    EXPECT_STREQ(o.scan_script_path, "s.txt");
    EXPECT_EQ(o.smoothing, 100);
    EXPECT_EQ(o.optimize, 1);
    EXPECT_STREQ(o.comment, "hello");
    EXPECT_STREQ(o.exif_path, "e.bin");
    EXPECT_STREQ(o.icc_path, "p.icc");
    EXPECT_STREQ(o.xmp_path, "x.xmp");
    // Giving --exif, --icc and --xmp one by one must not make it look as if --metadata had been
    // given.
    EXPECT_EQ(o.metadata_path, nullptr);
    // The long line above used the spellings --greyscale and --optimise; these two lines cover the
    // other spelling of each.
    EXPECT_EQ(interpret({"--grayscale"}).grayscale, 1);
    EXPECT_EQ(interpret({"--optimize"}).optimize, 1);
    // An empty value is accepted for this option and kept as an empty text, not a null pointer, so
    // the option still counts as given. Options such as --dct and --output refuse an empty value
    // instead.
    EXPECT_STREQ(interpret({"--qslots="}).slot_spec, "");
}

// One word --dct accepts and the libjpeg method it selects.
struct DctCase {
    const char* text;
    J_DCT_METHOD method;
};

TEST(CommandLine, DctMethods)
{
    // The words are matched exactly, in lower case: --dct=INT is among the refused lines below.
    const DctCase cases[] = {{"int", JDCT_ISLOW}, {"fast", JDCT_IFAST}, {"float", JDCT_FLOAT}};
    for (const auto& c : cases)
        EXPECT_EQ(interpret({std::string("--dct=") + c.text}).dct_method, c.method) << c.text;
}

// A --maxmemory text and the number of bytes it comes to.
struct MemoryCase {
    const char* text;
    long bytes;
};

// A bare number counts thousands here, unlike --size, where it counts single bytes.
TEST(CommandLine, MaxMemoryCountsThousandsOrMillions)
{
    // Only the character straight after the digits is looked at. "20m" is 20 * 1000000, and so is
    // the 7 of "7mb", whose b is ignored. In "20 m" that character is a blank, so the result is 20
    // * 1000. "20k" gives the same as "20".
    const MemoryCase cases[] = {
        {"20", 20000},     {"20m", 20000000}, {"20M", 20000000}, {"20k", 20000},
        {"20 m", 20000},   {"0", 0},          {" 5", 5000},      {"7mb", 7000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(interpret({"--maxmemory", c.text}).max_memory_bytes, c.bytes) << c.text;
}

// A --size text and its bytes, unsigned and 64 bits wide, since the table goes up to
// 9223372036854775807.
struct SizeCase {
    const char* text;
    uint64_t bytes;
};

// k and M count thousands and millions, as upload forms do; either case.
TEST(CommandLine, SizeCountsBytesThousandsOrMillions)
{
    // The last two rows lie just under the limit of 2^63 - 1. With k, 9223372036854775 * 1000
    // leaves 807 to spare, while 9223372036854776k would pass the limit and is refused below. The
    // multiplication must therefore be checked before it is done, not judged by its result.
    const SizeCase cases[] = {
        {"1", 1},
        {"200000", 200000},
        {"200k", 200000},
        {"200K", 200000},
        {"2M", 2000000},
        {"2m", 2000000},
        {"0007k", 7000},
        {"9223372036854775807", 9223372036854775807u},
        {"9223372036854775k", 9223372036854775000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(interpret({"--size", c.text}).size_limit, c.bytes) << c.text;
    // 0 stands for "no limit", which is why --size=0 and --size=0k are refused instead of being
    // stored.
    EXPECT_EQ(interpret({}).size_limit, 0u);
    // One --quality with --size is the highest quality it may choose.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--size=150k", "--quality=85"}, {"-q", "85", "--size", "150k"}}) {
        // Both orders of the two options, and both the joined and the separate form of a value,
        // must give the same record. A list of qualities in place of the single number is refused.
        const ConversionOptions ceiling = interpret(words);
        EXPECT_EQ(ceiling.size_limit, 150000u);
        EXPECT_EQ(ceiling.quality, 85);
    }
}

// A --restart text with the unit and the count it is split into.
struct RestartCase {
    const char* text;
    int kind;
    unsigned count;
};

TEST(CommandLine, RestartValues)
{
    // A number alone counts rows; a single b or B after it makes it count blocks. Leading blanks,
    // zeros and a plus sign are accepted, so " 0009b" is 9 blocks, although --size refuses a plus
    // sign. 65535 is the highest count, and 65536 is refused with either unit.
    const RestartCase cases[] = {
        {"0", RESTART_IN_ROWS, 0},         {"12", RESTART_IN_ROWS, 12},
        {"65535b", RESTART_IN_BLOCKS, 65535}, {"3B", RESTART_IN_BLOCKS, 3},
        {"+7", RESTART_IN_ROWS, 7},       {" 0009b", RESTART_IN_BLOCKS, 9},
    };
    for (const auto& c : cases) {
        const ConversionOptions o = interpret({"--restart", c.text});
        EXPECT_EQ(o.restart_kind, c.kind) << c.text;
        EXPECT_EQ(o.restart_count, c.count) << c.text;
    }
}

// A --background value and the three channels expected, each from 0 to 255.
struct BackgroundCase {
    const char* text;  // nullptr: the option not given
    unsigned red, green, blue;
};

TEST(CommandLine, BackgroundColours)
{
    // A short form doubles each digit: #36c becomes 33, 66, cc, the same as #3366cc, and not 03,
    // 06, 0c. Names and hexadecimal digits are taken in either case. Without the option the
    // background is white.
    const BackgroundCase cases[] = {
        {nullptr, 255, 255, 255},  {"white", 255, 255, 255},   {"black", 0, 0, 0},
        {"WHITE", 255, 255, 255},  {"#336699", 0x33, 0x66, 0x99}, {"#A0b1C2", 0xa0, 0xb1, 0xc2},
        {"#36c", 0x33, 0x66, 0xcc}, {"#000", 0, 0, 0},          {"#fFf", 255, 255, 255},
        {"#010203", 1, 2, 3},
    };
    for (const auto& c : cases) {
        // A null text cannot be appended to a string, so the row without the option takes the
        // other branch and interprets an empty line.
        const ConversionOptions o =
            c.text ? interpret({std::string("--background=") + c.text}) : interpret({});
        // Gives the row without an option a readable name in a failure message.
        const char* shown = c.text ? c.text : "(none)";
        EXPECT_EQ(o.background.red, c.red) << shown;
        EXPECT_EQ(o.background.green, c.green) << shown;
        EXPECT_EQ(o.background.blue, c.blue) << shown;
    }
}

// Standard input can be read only once. Naming the image frees it for the EXIF data; without the
// name, both would want it and the line is refused.
TEST(CommandLine, ExifFromStandardInputWithNamedImage)
{
    const RunRequest& request = interpret_request({"--exif=-", "image.ppm"});
    const ConversionOptions& o = request.options;
    EXPECT_STREQ(o.exif_path, "-");
    EXPECT_EQ(request.inputs.front(), "image.ppm");
}

// One "-" among several file options is allowed as long as the image and the others have names.
TEST(CommandLine, MetadataFromStandardInputWithNamedFiles)
{
    const RunRequest& request = interpret_request({"--metadata=-", "--exif=e.bin", "--xmp=x.xmp", "image.ppm"});
    const ConversionOptions& o = request.options;
    EXPECT_STREQ(o.metadata_path, "-");
    EXPECT_STREQ(o.exif_path, "e.bin");
    EXPECT_STREQ(o.xmp_path, "x.xmp");
    EXPECT_EQ(request.inputs.front(), "image.ppm");
}

// With two of the three kinds given on their own, EXIF is still left for --metadata to supply, so
// the line is accepted. Once --exif is given too, nothing is left to copy and the line is refused.
TEST(CommandLine, MetadataWithTwoOfItsKindsGiven)
{
    const ConversionOptions o = interpret({"--metadata=c.jpg", "--icc=p.icc", "--xmp=-", "image.ppm"});
    EXPECT_STREQ(o.metadata_path, "c.jpg");
    EXPECT_STREQ(o.icc_path, "p.icc");
    EXPECT_STREQ(o.xmp_path, "-");
}

// The same rule of one reader for standard input, seen from --icc.
TEST(CommandLine, ProfileFromStandardInputWithNamedFiles)
{
    const RunRequest& request = interpret_request({"--icc=-", "--exif=e.bin", "image.ppm"});
    const ConversionOptions& o = request.options;
    EXPECT_STREQ(o.icc_path, "-");
    EXPECT_STREQ(o.exif_path, "e.bin");
    EXPECT_EQ(request.inputs.front(), "image.ppm");
}

// A line the reader must refuse. The args hold only the user's words, without the program's name,
// as for interpret().
struct RefusedCommandLine {
    std::vector<std::string> args;
    std::string message;  // every line the run prints, without the prefix of the first
};

// GoogleTest finds this by its name and parameter type and uses it to show a failing case as the
// words typed and the message expected.
void PrintTo(const RefusedCommandLine& c, std::ostream* os)
{
    for (const std::string& word : c.args)
        *os << word << ' ';
    *os << "-> " << c.message;
}

class CommandLineFatal : public testing::TestWithParam<RefusedCommandLine> {};

// EXPECT_EXIT runs the statement in a child process, so the exit ends the child and not the test
// program, and a line kept in the static list there does not reach this process.
TEST_P(CommandLineFatal, StopsWithMessage)
{
    const RefusedCommandLine& c = GetParam();
    // The anchors at both ends make the pattern cover the whole error output, so an extra line
    // before or after the message fails the case. The prefix is added here once; a message of more
    // than one line must carry the later prefixes itself.
    EXPECT_EXIT(interpret(c.args), testing::ExitedWithCode(1),
                "^jfifenc: " + literal_regex(c.message) + "\n$");
}

// A second argument that looks like an output name gets a hint first, and
// nothing is converted.
std::string output_name_hint(const std::string& name)
{
    // Two lines of output, the second with its own "jfifenc: " because the test adds only the
    // first. This form is for exactly two names; with a third, the message points to naming a
    // folder instead.
    return "to write the JPEG to '" + name + "', use --output=" + name + " or > " + name + "\njfifenc: '" + name +
           "' names a JPEG, not an image to convert; nothing was converted";
}

std::string size_malformed(const std::string& text)
{
    // Covers values that are not digits with at most one k or M after them: signs, blanks,
    // fractions, other units, and the empty text. Zero and numbers that are too large are well
    // formed and have messages of their own.
    return "option --size needs a number of bytes, with k or M for thousands or millions (200000, 200k, 2M), "
           "not '" + text + "'";
}

// Expected whichever of --size and --quality comes first, so the check has to wait until the whole
// line has been read.
const std::string size_with_qualities = "--size chooses one quality for every table; give --size with one "
                                        "--quality (the highest it may choose), not a list";

// Each case's test name is made from its words, and GoogleTest needs the names to differ, so a new
// case needs words that give a new name. When several things want standard input, the pair
// reported follows a fixed order: image, EXIF, ICC, XMP, metadata. So --icc=- --exif=- without an
// image names the image and the EXIF header, although --icc was typed first.
INSTANTIATE_TEST_SUITE_P(
    Messages, CommandLineFatal,
    testing::Values(
        RefusedCommandLine{{"a.ppm", "b.jpg"}, output_name_hint("b.jpg")},
        RefusedCommandLine{{"a.ppm", "B.JPEG"}, output_name_hint("B.JPEG")},
        RefusedCommandLine{{"a.ppm", "dir/c.jfif"}, output_name_hint("dir/c.jfif")},
        // Among more names a JPEG is rather one of a camera folder's files.
        RefusedCommandLine{{"a.ppm", "b.ppm", "c.jpeg"},
                           "'c.jpeg' names a JPEG, not an image to convert; nothing was converted (name a folder "
                           "to convert only the images in it)"},
        // Several images, or --outdir: what cannot mean anything there.
        RefusedCommandLine{{"a.ppm", "b.ppm", "--output=x.jpg"},
                           "--output names one file, and several images are given; use --outdir=DIR, or one "
                           "image per run"},
        RefusedCommandLine{{"--files0-from=list", "--output=x.jpg"},
                           "--output names one file, and --files0-from names the images; use --outdir=DIR, or "
                           "one image per run"},
        RefusedCommandLine{{"a.ppm", "--outdir=d", "--output=x.jpg"},
                           "--output names one file and --outdir a directory; give one of them"},
        RefusedCommandLine{{"a.ppm", "-"}, "standard input ('-') cannot be one of several images"},
        RefusedCommandLine{{"-", "--outdir=d"},
                           "--outdir needs the image's file name to name the JPEG; standard input has none"},
        RefusedCommandLine{{"--outdir=d"},
                           "--outdir needs the image's file name to name the JPEG; standard input has none"},
        RefusedCommandLine{{"--files0-from=list", "a.ppm"},
                           "file names are given both as arguments and by --files0-from=list"},
        RefusedCommandLine{{"a.ppm", "b.ppm", "--exif=-"},
                           "--exif=- reads standard input once, and several images are converted; name a file"},
        RefusedCommandLine{{"--files0-from=list", "--icc=-"},
                           "--icc=- reads standard input once, and several images are converted; name a file"},
        RefusedCommandLine{{"--files0-from=-", "--exif=e.bin", "--icc=-"},
                           "--icc=- reads standard input once, and several images are converted; name a file"},
        RefusedCommandLine{{"--outdir="}, "Invalid value for the --outdir option: ''."},
        RefusedCommandLine{{"--files0-from="}, "Invalid value for the --files0-from option: ''."},
        RefusedCommandLine{{"--jobs=0"}, "option --jobs needs a number of conversions from 1 up, not '0'"},
        RefusedCommandLine{{"--jobs=two"}, "option --jobs needs an unsigned decimal number, not 'two'"},
        // Taken in full only: the shortenings of --output stay what they were,
        // and a shortening is told the name to write.
        RefusedCommandLine{{"--outd=x"}, "unknown option '--outd'; --outdir is taken only in full, never shortened"},
        RefusedCommandLine{{"--backg=white"},
                           "unknown option '--backg'; --background is taken only in full, never shortened"},
        RefusedCommandLine{{"--meta=x.jpg"},
                           "unknown option '--meta'; --metadata is taken only in full, never shortened"},
        RefusedCommandLine{{"--upr"}, "unknown option '--upr'; --upright is taken only in full, never shortened"},
        RefusedCommandLine{{"--dct=INT"}, "Invalid value for the --dct option: 'INT'."},
        RefusedCommandLine{{"--size=0"}, "option --size needs a number of bytes from 1 up, not '0'"},
        RefusedCommandLine{{"--size=0k"}, "option --size needs a number of bytes from 1 up, not '0k'"},
        RefusedCommandLine{{"--size=-5"}, size_malformed("-5")},
        RefusedCommandLine{{"--size=+5"}, size_malformed("+5")},
        RefusedCommandLine{{"--size=big"}, size_malformed("big")},
        RefusedCommandLine{{"--size="}, size_malformed("")},
        RefusedCommandLine{{"--size=k"}, size_malformed("k")},
        RefusedCommandLine{{"--size=200kb"}, size_malformed("200kb")},
        RefusedCommandLine{{"--size=200 k"}, size_malformed("200 k")},
        RefusedCommandLine{{"--size=1.5M"}, size_malformed("1.5M")},
        RefusedCommandLine{{"--size=2G"}, size_malformed("2G")},
        RefusedCommandLine{{"--size=9223372036854775808"},
                           "option --size value '9223372036854775808' is too large (at most 9223372036854775807 "
                           "bytes)"},
        RefusedCommandLine{{"--size=9223372036854776k"},
                           "option --size value '9223372036854776k' is too large (at most 9223372036854775807 "
                           "bytes)"},
        RefusedCommandLine{{"--size=99999999999999999999999M"},
                           "option --size value '99999999999999999999999M' is too large (at most "
                           "9223372036854775807 bytes)"},
        RefusedCommandLine{{"-q", "80,60", "--size=200k"}, size_with_qualities},
        RefusedCommandLine{{"--size=200k", "--quality=80,70,60,50"}, size_with_qualities},
        RefusedCommandLine{{"--background=grey"},
                           "Invalid value for the --background option: 'grey' (a colour as #rrggbb, #rgb, white or "
                           "black)."},
        RefusedCommandLine{{"--background=#12"},
                           "Invalid value for the --background option: '#12' (a colour as #rrggbb, #rgb, white or "
                           "black)."},
        RefusedCommandLine{{"--background=#12345x"},
                           "Invalid value for the --background option: '#12345x' (a colour as #rrggbb, #rgb, white "
                           "or black)."},
        RefusedCommandLine{{"--background=#"},
                           "Invalid value for the --background option: '#' (a colour as #rrggbb, #rgb, white or "
                           "black)."},
        RefusedCommandLine{{"--dct="}, "Invalid value for the --dct option: ''."},
        RefusedCommandLine{{"--maxmemory=m"}, "Invalid value for --maxmemory option: 'm'."},
        RefusedCommandLine{{"--maxmemory="}, "Invalid value for --maxmemory option: ''."},
        RefusedCommandLine{{"--maxmemory=9223372036854775m"},
                           "Invalid value for --maxmemory option: '9223372036854775m'."},
        RefusedCommandLine{{"--restart="}, "Invalid value for the --restart option : ''."},
        RefusedCommandLine{{"--restart= "}, "Invalid value for the --restart option : ' '."},
        RefusedCommandLine{{"--restart=b"}, "Invalid value for the --restart option : 'b'."},
        RefusedCommandLine{{"--restart=65536"}, "--restart value 65536 is out of range."},
        RefusedCommandLine{{"--restart=70000b"}, "--restart value 70000 is out of range."},
        RefusedCommandLine{{"--restart=-1"}, "--restart value -1 is out of range."},
        RefusedCommandLine{{"--restart=12x"}, "Invalid --restart value '12x'."},
        // A sign is refused: -1 would mean "no limit".
        RefusedCommandLine{{"--maxmemory=-5"}, "Invalid value for --maxmemory option: '-5'."},
        RefusedCommandLine{{"--maxmemory=-1"}, "Invalid value for --maxmemory option: '-1'."},
        RefusedCommandLine{{"--maxmemory=+20m"}, "Invalid value for --maxmemory option: '+20m'."},
        RefusedCommandLine{{"--maxmemory=99999999999999999999"},
                           "Invalid value for --maxmemory option: '99999999999999999999'."},
        // The out-of-range value is echoed as typed, not as a clamped long.
        RefusedCommandLine{{"--restart=99999999999999999999999"},
                           "--restart value 99999999999999999999999 is out of range."},
        RefusedCommandLine{{"--restart=-99999999999999999999999b"},
                           "--restart value -99999999999999999999999 is out of range."},
        RefusedCommandLine{{"--restart=+070000"}, "--restart value +070000 is out of range."},
        // One b or B, and nothing after it.
        RefusedCommandLine{{"--restart=1bb"}, "Invalid --restart value '1bb'."},
        RefusedCommandLine{{"--restart=1Bx"}, "Invalid --restart value '1Bx'."},
        RefusedCommandLine{{"--restart=1b "}, "Invalid --restart value '1b '."},
        RefusedCommandLine{{"--restart=12 "}, "Invalid --restart value '12 '."},
        RefusedCommandLine{{"--smooth=101"}, "Smoothing factor 101 is greater than 100 (%)."},
        RefusedCommandLine{{"--output="}, "Invalid value for the --output option: ''."},
        // Names shortened, mistyped and ambiguous, against the real table.
        RefusedCommandLine{{"--s=2x2"},
                           "option '--s' is ambiguous; it could be '--sample', '--scans', '--smooth' or '--size'"},
        RefusedCommandLine{{"--progr"}, "option '--progr' is ambiguous; it could be '--progressive' or '--progress'"},
        RefusedCommandLine{{"--qualty=90"}, "unknown option '--qualty'; did you mean '--quality'? (jfifenc --help lists them)"},
        RefusedCommandLine{{"--progresive"},
                           "unknown option '--progresive'; did you mean '--progressive'? (jfifenc --help lists them)"},
        RefusedCommandLine{{"-outptu=x"}, "unknown option '-outptu'; did you mean '--output'? (jfifenc --help lists them)"},
        RefusedCommandLine{{"--colour"}, "unknown option '--colour' (jfifenc --help lists them)"},
        // Near misses of any length, a swap of two letters counting as one slip.
        RefusedCommandLine{{"--hepl"}, "unknown option '--hepl'; did you mean '--help'? (jfifenc --help lists them)"},
        RefusedCommandLine{{"-dt=int"}, "unknown option '-dt'; did you mean '--dct'? (jfifenc --help lists them)"},
        RefusedCommandLine{{"--verbsoe"}, "unknown option '--verbsoe'; did you mean '--verbose'? (jfifenc --help lists them)"},
        RefusedCommandLine{{"-Verbose"}, "unknown option '-Verbose'; did you mean '--verbose'? (jfifenc --help lists them)"},
        RefusedCommandLine{{"-outfle", "x.jpg"},
                           "unknown option '-outfle'; did you mean '--output'? (jfifenc --help lists them)"},
        // Aliases are taken in full only.
        RefusedCommandLine{{"--outf=x.jpg"}, "unknown option '--outf' (jfifenc --help lists them)"},
        RefusedCommandLine{{"-o"}, "option --output needs a value"},
        RefusedCommandLine{{"-q"}, "option --quality needs a value"},
        RefusedCommandLine{{"-v=1"}, "option --verbose takes no value, but was given '1'"},
        RefusedCommandLine{{"-prog=yes"}, "option --progressive takes no value, but was given 'yes'"},
        // One number keeps its messages; a list gets its own, naming the text.
        RefusedCommandLine{{"--quality=high"}, "option --quality needs an unsigned decimal number, not 'high'"},
        RefusedCommandLine{{"-q", "2147483648"}, "option --quality value '2147483648' is too large (at most 2147483647)"},
        RefusedCommandLine{{"--quality=90,,70"},
                           "option --quality needs up to 4 unsigned decimal numbers separated by commas, not '90,,70'"},
        RefusedCommandLine{{"--quality=90,80,70,60,50"},
                           "option --quality needs up to 4 unsigned decimal numbers separated by commas, not "
                           "'90,80,70,60,50'"},
        RefusedCommandLine{{"--quality=90,"},
                           "option --quality needs up to 4 unsigned decimal numbers separated by commas, not '90,'"},
        RefusedCommandLine{{"--quality=90, 70"},
                           "option --quality needs up to 4 unsigned decimal numbers separated by commas, not '90, 70'"},
        RefusedCommandLine{{"--quality=90,-70"},
                           "option --quality needs up to 4 unsigned decimal numbers separated by commas, not '90,-70'"},
        RefusedCommandLine{{"-q", "90,99999999999"},
                           "option --quality value '99999999999' in '90,99999999999' is too large (at most 2147483647)"},
        RefusedCommandLine{{"--exif=-"},
                           "Cannot have both input image and exif header be from Standard Input."},
        RefusedCommandLine{{"--exif=-", "-"},
                           "Cannot have both input image and exif header be from Standard Input."},
        RefusedCommandLine{{"--icc=-"},
                           "Cannot have both input image and ICC profile be from Standard Input."},
        RefusedCommandLine{{"--icc=-", "-", "--exif=e.bin"},
                           "Cannot have both input image and ICC profile be from Standard Input."},
        RefusedCommandLine{{"--icc=-", "--exif=-", "image.ppm"},
                           "Cannot have both exif header and ICC profile be from Standard Input."},
        RefusedCommandLine{{"--icc=-", "--exif=-"},
                           "Cannot have both input image and exif header be from Standard Input."},
        RefusedCommandLine{{"--xmp=-"},
                           "Cannot have both input image and XMP packet be from Standard Input."},
        RefusedCommandLine{{"--metadata=-", "-"},
                           "Cannot have both input image and metadata file be from Standard Input."},
        RefusedCommandLine{{"--metadata=-"},
                           "Cannot have both input image and metadata file be from Standard Input."},
        RefusedCommandLine{{"--xmp=-", "--exif=-", "image.ppm"},
                           "Cannot have both exif header and XMP packet be from Standard Input."},
        RefusedCommandLine{{"--metadata=-", "--exif=-", "image.ppm"},
                           "Cannot have both exif header and metadata file be from Standard Input."},
        RefusedCommandLine{{"--xmp=-", "--icc=-", "image.ppm"},
                           "Cannot have both ICC profile and XMP packet be from Standard Input."},
        RefusedCommandLine{{"--metadata=-", "--icc=-", "image.ppm"},
                           "Cannot have both ICC profile and metadata file be from Standard Input."},
        RefusedCommandLine{{"--metadata=-", "--xmp=-", "image.ppm"},
                           "Cannot have both XMP packet and metadata file be from Standard Input."},
        RefusedCommandLine{{"a.ppm", "b.ppm", "--xmp=-"},
                           "--xmp=- reads standard input once, and several images are converted; name a file"},
        RefusedCommandLine{{"--files0-from=list", "--metadata=-"},
                           "--metadata=- reads standard input once, and several images are converted; name a file"},
        // Each option wins for its kind: with all three, --metadata would copy nothing.
        RefusedCommandLine{{"--metadata=c.jpg", "--exif=e.bin", "--icc=p.icc", "--xmp=x.xmp", "image.ppm"},
                           "--metadata=c.jpg has nothing left to copy: --exif, --icc and --xmp are all given"},
        // The first failing check in order wins.
        RefusedCommandLine{{"a", "b", "--dct=x", "--smooth=200"}, "Invalid value for the --dct option: 'x'."},
        RefusedCommandLine{{"--dct=x", "--maxmemory=q"}, "Invalid value for the --dct option: 'x'."},
        RefusedCommandLine{{"--maxmemory=q", "--restart=q"}, "Invalid value for --maxmemory option: 'q'."},
        RefusedCommandLine{{"--restart=q", "--smooth=101"}, "Invalid value for the --restart option : 'q'."},
        RefusedCommandLine{{"--smooth=101", "--exif=-"}, "Smoothing factor 101 is greater than 100 (%)."}),
    [](const testing::TestParamInfo<RefusedCommandLine>& info) { return command_line_name(info.param.args); });

// The fields the spellings below set; those left at their defaults are left out.
std::string fields_set(const RunRequest& request)
{
    // Builds a text from the fields in the fixed order below, whatever the order on the command
    // line: -v -prog -q 50 -o - reads "quality=50 output=- verbose progressive".
    const ConversionOptions& o = request.options;
    std::string text;
    // Puts a blank before each item but the first, so the result has none at either end and can be
    // compared exactly.
    const auto add = [&text](const std::string& item) { text += (text.empty() ? "" : " ") + item; };
    if (o.quality != -1)
        add("quality=" + std::to_string(o.quality));
    // The first slot alone tells whether a list was given. --quality=90,70 gives "quality=90
    // slots=90,70,70,70", while --quality=90 gives only "quality=90". A single number after a list
    // must also clear the slots, or "--quality=1,2 --quality=3" would still show them here.
    if (o.slot_quality[0] != -1) {
        std::string slots;
        for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot)
            slots += (slot ? "," : "") + std::to_string(o.slot_quality[slot]);
        add("slots=" + slots);
    }
    // Tested for null before it is made into a string, since a string cannot be built from a null
    // pointer.
    if (request.output_path)
        add(std::string("output=") + request.output_path);
    if (o.verbose)
        add("verbose");
    if (o.progressive)
        add("progressive");
    if (o.progress)
        add("progress");
    if (o.grayscale)
        add("grayscale");
    if (o.optimize)
        add("optimize");
    // 0 means no --size was given; otherwise the bytes are shown after the unit is applied, so
    // 200k appears as size=200000.
    if (o.size_limit)
        add("size=" + std::to_string(o.size_limit));
    // Empty when all the fields looked at have their defaults.
    return text;
}

// A way of writing options and the fields it must set, no more and no fewer.
struct SpellingCase {
    std::vector<std::string> args;
    std::string fields;  // as fields_set writes them
};

void PrintTo(const SpellingCase& c, std::ostream* os)
{
    for (const std::string& word : c.args)
        *os << word << ' ';
    *os << "-> " << c.fields;
}

class CommandLineSpelling : public testing::TestWithParam<SpellingCase> {};

// Comparing the whole text also catches a field set by mistake, for instance --progress turning on
// progressive as well.
TEST_P(CommandLineSpelling, SetsTheOption)
{
    EXPECT_EQ(fields_set(interpret_request(GetParam().args)), GetParam().fields);
}

// Unambiguous beginnings of names are taken; an exact name wins over a longer
// one it begins; two spellings of one option are not a choice; an alias,
// written in full with one dash or two, wins over the names it begins.
INSTANTIATE_TEST_SUITE_P(
    Names, CommandLineSpelling,
    testing::Values(
        SpellingCase{{"--qual=90"}, "quality=90"},
        SpellingCase{{"-gray"}, "grayscale"},
        SpellingCase{{"-g"}, "grayscale"},
        SpellingCase{{"--optim"}, "optimize"},
        SpellingCase{{"--out", "x.jpg"}, "output=x.jpg"},
        SpellingCase{{"--progress"}, "progress"},
        SpellingCase{{"--progressi"}, "progressive"},
        SpellingCase{{"-o", "x.jpg"}, "output=x.jpg"},
        SpellingCase{{"--o=x.jpg"}, "output=x.jpg"},
        SpellingCase{{"-outfile", "x.jpg"}, "output=x.jpg"},
        SpellingCase{{"--outfile=x.jpg"}, "output=x.jpg"},
        SpellingCase{{"-q", "90"}, "quality=90"},
        SpellingCase{{"--q=90"}, "quality=90"},
        SpellingCase{{"-v"}, "verbose"},
        SpellingCase{{"--v"}, "verbose"},
        SpellingCase{{"-prog"}, "progressive"},
        SpellingCase{{"--prog"}, "progressive"},
        SpellingCase{{"--si=200k"}, "size=200000"},
        SpellingCase{{"-size", "2M", "-v"}, "verbose size=2000000"},
        SpellingCase{{"-v", "-prog", "-q", "50", "-o", "-"}, "quality=50 output=- verbose progressive"},
        // A quality per quantization slot, the last number repeating.
        SpellingCase{{"--quality=007"}, "quality=7"},
        SpellingCase{{"--quality=90,70"}, "quality=90 slots=90,70,70,70"},
        SpellingCase{{"-q", "10,20,30"}, "quality=10 slots=10,20,30,30"},
        SpellingCase{{"--quality=0,100,150,2147483647"}, "quality=0 slots=0,100,150,2147483647"},
        SpellingCase{{"--quality=80,80"}, "quality=80 slots=80,80,80,80"},
        SpellingCase{{"--quality=1,2", "--quality=3"}, "quality=3"},
        SpellingCase{{"--quality=3", "-q", "4,5"}, "quality=4 slots=4,5,5,5"}),
    [](const testing::TestParamInfo<SpellingCase>& info) { return command_line_name(info.param.args); });

// A null path means --output was not given, which the record keeps apart from an explicit "-".
TEST(CommandLine, OutputOption)
{
    EXPECT_EQ(interpret_request({}).output_path, nullptr);
    // The string on the right makes this a comparison of characters; two plain char pointers would
    // be compared by address.
    EXPECT_EQ(interpret_request({"--output=-"}).output_path, std::string("-"));
    EXPECT_EQ(interpret_request({"--output", "out.jpg", "in.ppm"}).output_path, std::string("out.jpg"));
    // The word after --output belongs to it, so it must not appear among the images.
    EXPECT_EQ(image_of({"--output", "out.jpg", "in.ppm"}), "in.ppm");
}

// Checks which lines make a batch run, together with the fields that decide it.
TEST(CommandLine, ImagesAndWhereTheirJpegsGo)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> inputs;
        // Null where the option is not given; EXPECT_STREQ takes two null pointers as equal, so
        // such rows need no special treatment.
        const char* outdir;
        const char* files0_from;
        // 0 where --jobs is not given; it cannot be typed, as --jobs=0 is refused.
        int jobs;
        bool batch;
    };
    // Several images, --outdir or --files0-from each make a batch, even with one image or none on
    // the line. With --files0-from the inputs stay empty instead of falling back to "-". The bare
    // names "jpg" and ".jpg" pass as images, although "b.jpg" would be refused as the name of a
    // JPEG.
    const Case cases[] = {
        {{}, {"-"}, nullptr, nullptr, 0, false},
        {{"a.ppm"}, {"a.ppm"}, nullptr, nullptr, 0, false},
        {{"a.ppm", "b.png", "jpg", ".jpg"}, {"a.ppm", "b.png", "jpg", ".jpg"}, nullptr, nullptr, 0, true},
        {{"--outdir=d", "a.ppm"}, {"a.ppm"}, "d", nullptr, 0, true},
        {{"--outdir", "d", "--jobs=3", "a.ppm", "b.ppm"}, {"a.ppm", "b.ppm"}, "d", nullptr, 3, true},
        {{"--files0-from=-"}, {}, nullptr, "-", 0, true},
        {{"--files0-from", "list", "--jobs", "1"}, {}, nullptr, "list", 1, true},
        // The shortening of --output it always was, and --outdir written in full.
        {{"--out=x.jpg", "a.ppm"}, {"a.ppm"}, nullptr, nullptr, 0, false},
    };
    for (const Case& c : cases) {
        // Made once and shared by all turns of the loop, so each line's words stay in place while
        // its record is examined.
        static std::list<CommandLine> kept;
        CommandLine& line = kept.emplace_back(c.args);
        line.interpret();
        EXPECT_EQ(line.request.inputs, c.inputs) << testing::PrintToString(c.args);
        EXPECT_STREQ(line.request.outdir, c.outdir) << testing::PrintToString(c.args);
        EXPECT_STREQ(line.request.files0_from, c.files0_from) << testing::PrintToString(c.args);
        EXPECT_EQ(line.request.jobs, c.jobs) << testing::PrintToString(c.args);
        // Asked only after the whole line is interpreted, as the answer depends on the inputs and
        // the options together.
        EXPECT_EQ(is_batch_run(line.request), c.batch) << testing::PrintToString(c.args);
    }
    // --out is a beginning of --outdir too, yet it is not ambiguous, because --outdir is
    // recognised only when written in full. The next two lines check the same for --ba beside
    // --background and for --m beside --metadata.
    EXPECT_STREQ(interpret_request({"--out=x.jpg", "a.ppm"}).output_path, "x.jpg");
    EXPECT_EQ(interpret({"--ba"}).force_baseline, 1);
    // The shortened name keeps the rules for its value: 5m is 5 * 1000000 bytes.
    EXPECT_EQ(interpret({"--m=5m"}).max_memory_bytes, 5000000);
}

// An unknown option is found while the words are being split, before any value or the number of
// images is judged.
TEST(CommandLine, ParserFaultsComeFirst)
{
    // The line also has a bad --dct value, which is reported when it is the first fault left, as
    // the table above shows. The pattern is not anchored, so it asks only that the unknown
    // option's name appears in the output.
    EXPECT_EXIT(interpret({"a", "b", "--dct=x", "--no-such-option"}), testing::ExitedWithCode(1),
                "no-such-option");
}

}  // namespace
