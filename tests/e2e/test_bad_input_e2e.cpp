// Malformed, truncated, oversized and unreadable inputs through the whole
// program, and output that cannot be written. Every bad input must end the run
// with status 1 and exactly one message line that names what is wrong (the
// parameter-file loaders add their reason before the summary line, so those
// cases expect two), with no sanitizer report, and quickly: a generous
// deadline only catches a hang.
//
// The child's standard input is a file, so nothing here depends on the order
// of reads; its output goes where a case asks (the device or a closed pipe).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

// Only a hang comes near this, even under a memory checker.
constexpr int DEADLINE_SECONDS = 300;

bool wrapped()
{
    const char* wrapper = std::getenv("JFIFENC_WRAPPER");
    return wrapper && *wrapper;
}

enum class Output {
    CAPTURED,     // a scratch file, read back afterwards
    FULL_DEVICE,  // /dev/full: every write fails with ENOSPC
    CLOSED_PIPE,  // a pipe whose reading end is already closed
};

struct Launch {
    std::vector<std::string> args;
    std::string input;  // standard input (a file holding these bytes)
    Output output = Output::CAPTURED;
    bool ignore_sigpipe = false;     // start the program with SIGPIPE ignored
    rlim_t address_space_limit = 0;  // RLIMIT_AS for the program, 0 for none
};

// Its own type, so that a failed check prints it the way this file does.
struct Outcome : ProgramResult {};

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome)
{
    return stream << "exit status " << outcome.exit_status << ", signal " << outcome.signal
                  << (outcome.hung ? ", hung" : "") << ", stderr:\n"
                  << outcome.err;
}

Outcome run(const Launch& launch)
{
    TempFile input(launch.input);
    int pipe_ends[2] = {-1, -1};
    if (launch.output == Output::CLOSED_PIPE) {
        if (pipe(pipe_ends) != 0)
            throw std::runtime_error("pipe failed");
        close(pipe_ends[0]);
    }
    LaunchHooks hooks;
    hooks.deadline_seconds = DEADLINE_SECONDS;
    hooks.in_child = [&] {
        const int in = open(input.path().c_str(), O_RDONLY);
        const int out = launch.output == Output::FULL_DEVICE   ? open("/dev/full", O_WRONLY)
                        : launch.output == Output::CLOSED_PIPE ? pipe_ends[1]
                                                               : 1;
        if (in < 0 || out < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        signal(SIGPIPE, launch.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (launch.address_space_limit) {
            rlimit limit{launch.address_space_limit, launch.address_space_limit};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(126);
        }
    };
    Outcome outcome{run_jfifenc(launch.args, "", hooks)};
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    return outcome;
}

// Status 1 and `lines` message lines, the last of which holds every key word.
void expect_clean_failure(const Outcome& outcome, const std::vector<std::string>& key_words,
                          size_t lines = 1)
{
    EXPECT_FALSE(outcome.hung) << outcome;
    EXPECT_EQ(outcome.signal, 0) << outcome;
    EXPECT_EQ(outcome.exit_status, 1) << outcome;
    EXPECT_EQ(outcome.err.find("Sanitizer"), std::string::npos) << outcome;
    EXPECT_EQ(outcome.err.find("runtime error"), std::string::npos) << outcome;
    ASSERT_FALSE(outcome.err.empty()) << outcome;
    EXPECT_EQ(outcome.err.back(), '\n') << outcome;
    const std::vector<std::string> found = lines_of(outcome.err);
    ASSERT_EQ(found.size(), lines) << outcome;
    for (const std::string& word : key_words)
        EXPECT_NE(found.back().find(word), std::string::npos) << "key word '" << word << "' in " << outcome;
}

// The bytes of the header alone: everything up to the raster.
size_t header_length(const std::string& pnm, bool bitmap)
{
    // Magic, width, height and (for non-bitmaps) maxval, each followed by one
    // white-space character, with no comments: the writer's layout.
    size_t fields = bitmap ? 3 : 4;
    size_t at = 0;
    for (size_t seen = 0; seen < fields; ++at)
        if (pnm[at] == ' ' || pnm[at] == '\n')
            ++seen;
    return at;
}

std::string repeat(char c, size_t count)
{
    return std::string(count, c);
}

// A test name from a case's description: its words joined, and its index.
template <typename Case>
std::string words_name(const testing::TestParamInfo<Case>& info)
{
    std::string name;
    bool new_word = true;
    for (const char* p = info.param.name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += new_word ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            new_word = false;
        } else {
            new_word = true;
        }
    }
    return name + "_" + std::to_string(info.index);
}

// ---------------------------------------------------------------------------
// The image on standard input.

struct ImageCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> key_words;
};

std::vector<ImageCase> header_cases()
{
    std::vector<ImageCase> cases = {
        {"empty input", "", {"input is empty"}},
        {"a lone P", "P", {"bad magic number 'P'"}},
        {"magic number P0", "P0\n1 1\n", {"bad magic number 'P0'", "not a PBM, PGM, PPM or PAM"}},
        {"magic number P8", "P8\nWIDTH 1\n", {"bad magic number 'P8'"}},
        {"lower-case p5", "p5 1 1 255\n\x01", {"bad magic number 'p5'"}},
        {"a PNG signature", "\x89PNG\r\n\x1a\n", {"bad magic number '\\x89P'"}},
        {"a BMP signature", "BM\x3a\0\0\0", {"bad magic number 'BM'"}},
        {"magic run into the width", "P63 2 255\n", {"unexpected character '3' after the magic number"}},
        {"width run into a letter", "P5 3x 2 255\n", {"unexpected character 'x' after the width"}},
        {"a letter for the width", "P2 a 1 255\n0\n", {"width", "not an unsigned decimal number", "'a'"}},
        {"a negative height", "P2 1 -1 255\n0\n", {"height", "not an unsigned decimal number", "'-'"}},
        {"binary garbage for the maxval", "P6 1 1 \x01\xff", {"maxval", "not an unsigned decimal number", "'\\x01'"}},
        {"maxval 0, plain", "P2 1 1 0\n0\n", {"maxval 0", "out of range 1..65535"}},
        {"maxval 0, raw", "P6 1 1 0\n\0\0\0", {"maxval 0", "out of range 1..65535"}},
        {"maxval 65536, plain", "P3 1 1 65536\n0 0 0\n", {"maxval 65536", "out of range 1..65535"}},
        {"maxval 65536, raw", "P5 1 1 65536\n\0\0", {"maxval 65536", "out of range 1..65535"}},
        {"width 0", "P5 0 1 255\n", {"width 0", "out of range"}},
        {"height 0", "P4 8 0\n", {"height 0", "out of range"}},
        {"width 2^31 (one past int)", "P5 2147483648 1 255\n\0", {"width 2147483648", "out of range 1..2147483647"}},
        {"width 2^32 (wraps to 0)", "P5 4294967296 1 255\n\0", {"width 4294967296", "out of range"}},
        {"height 2^32 + 1 (wraps to 1)", "P1 1 4294967297\n0\n", {"height 4294967297", "out of range"}},
        {"width of 300 digits", "P2 " + repeat('9', 300) + " 1 255\n0\n", {"width 999999999", "...", "out of range"}},
        {"maxval of 300 digits", "P2 1 1 1" + repeat('0', 299) + "\n0\n", {"maxval 1000000000", "out of range"}},
        {"only the magic number", "P3\n", {"premature end of file in the header, before the width"}},
        {"header cut after the width", "P6 2", {"premature end of file in the header, before the height"}},
        {"header cut after the height", "P5 2 2", {"premature end of file in the header, before the maxval"}},
        {"header cut in a comment", "P2 2 2 # the maxval would come", {"premature end of file in the header, before the maxval"}},
        {"width beyond libjpeg's limit", "P5 65501 1 255\n", {"width 65501 is above the JPEG limit of 65500"}},
        {"largest width and height", "P6 2147483647 2147483647 255\n\0", {"width 2147483647 is above the JPEG limit of 65500"}},
    };
    // Every format, its header cut after each field but the last.
    for (const char* magic : {"P1", "P2", "P3", "P4", "P5", "P6"}) {
        const bool bitmap = magic[1] == '1' || magic[1] == '4';
        cases.push_back({"header cut after the magic number", std::string(magic),
                         {"premature end of file in the header, before the width"}});
        cases.push_back({"header cut after the width", std::string(magic) + "\n7 ",
                         {"premature end of file in the header, before the height"}});
        if (!bitmap)
            cases.push_back({"header cut after the height", std::string(magic) + " 7\n3\n",
                             {"premature end of file in the header, before the maxval"}});
    }
    return cases;
}

std::vector<ImageCase> raster_cases()
{
    std::vector<ImageCase> cases = {
        {"plain sample above maxval", "P2 2 1 10\n3 11\n", {"sample value 11", "row 0", "column 1", "exceeds maxval 10"}},
        {"raw sample above maxval", "P5 2 2 100\n\x01\x02\x03\xc8", {"sample value 200", "row 1", "column 1", "exceeds maxval 100"}},
        {"raw 16-bit sample above maxval", "P6 1 1 1000\n\x03\xe8\xff\xff\x01\x01", {"sample value 65535", "exceeds maxval 1000"}},
        {"plain sample of 300 digits", "P3 1 1 65535\n1 " + repeat('7', 300) + " 1\n", {"sample value over 65535", "exceeds maxval 65535"}},
        {"plain bitmap digit 2", "P1 3 1\n0 1 2\n", {"bad digit '2'", "row 0", "column 2"}},
        {"letter in plain data", "P2 2 2 255\n1 2\nx 4\n", {"unexpected character 'x'", "row 1", "column 0"}},
        {"minus sign in plain data", "P3 1 1 255\n1 -2 3\n", {"unexpected character '-'"}},
        {"binary byte in plain data", "P2 2 1 255\n7\x01 8\n", {"unexpected character '\\x01'"}},
        {"comma between plain samples", "P2 2 1 255\n7,8\n", {"unexpected character ','"}},
        {"plain data ends mid-row", "P3 2 1 255\n1 2 3 4 5", {"premature end of file in row 0"}},
        {"huge image over a few bytes, raw", "P6 65500 65500 255\nxyz", {"premature end of file in row 0"}},
        {"huge image over a few bytes, plain", "P1 65500 65500\n0101", {"premature end of file in row 0"}},
        {"huge bitmap over a few bytes, raw", "P4 65500 65500\n\xff\x00", {"premature end of file in row 0"}},
    };
    // Every format, cut inside the first row and inside the last.
    for (char magic : {'1', '2', '3', '4', '5', '6'}) {
        const bool bitmap = magic == '1' || magic == '4';
        const std::string whole = pnm_image(magic, 9, 4, magic == '5' || magic == '6' ? 1000 : 255);
        const size_t header = header_length(whole, bitmap);
        const bool raw = magic >= '4';
        cases.push_back({raw ? "raw image cut in the first row" : "plain image cut in the first row",
                         whole.substr(0, header + 1), {"premature end of file in row 0"}});
        // Raw rows are fixed in size: one byte less cuts the last row. A plain
        // image loses its trailing white space and its whole last number.
        size_t cut = whole.size() - 1;
        if (!raw) {
            cut = whole.find_last_not_of(" \n") + 1;
            cut = whole.find_last_not_of("0123456789", cut - 1) + 1;
        }
        cases.push_back({raw ? "raw image cut in the last row" : "plain image cut in the last row",
                         whole.substr(0, cut), {"premature end of file in row 3"}});
        cases.push_back({"header only", whole.substr(0, header), {"premature end of file in row 0"}});
    }
    return cases;
}

class BadHeader : public testing::TestWithParam<ImageCase> {};

TEST_P(BadHeader, EndsWithOneMessage)
{
    const ImageCase& c = GetParam();
    Outcome outcome = run({{}, c.bytes});
    expect_clean_failure(outcome, c.key_words);
    // Nothing is written before the header has been accepted by both the
    // reader and libjpeg.
    EXPECT_TRUE(outcome.out.empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadHeader, testing::ValuesIn(header_cases()), words_name<ImageCase>);

class BadRaster : public testing::TestWithParam<ImageCase> {};

TEST_P(BadRaster, EndsWithOneMessage)
{
    const ImageCase& c = GetParam();
    expect_clean_failure(run({{}, c.bytes}), c.key_words);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRaster, testing::ValuesIn(raster_cases()), words_name<ImageCase>);

TEST(BadRaster, SameFaultsFromANamedFile)
{
    TempFile file("P5 2 2 100\n\x01\x02\x03\xc8");
    expect_clean_failure(run({{file.path()}, ""}), {"sample value 200", "exceeds maxval 100"});
}

// The program holds one row at a time, and --size the rows read so far: a
// header promising 65500 x 65500 pixels (12 GiB of RGB samples) or 20000 x
// 20000 over three bytes of data fails on its first row, at once, within an
// address space far smaller than the image. Sanitizer builds and memory
// checkers reserve more address space than that for themselves.
TEST(HugeImage, FailsWithinAnAddressSpaceMuchSmallerThanTheImage)
{
    if (jfifenc_sanitized() || wrapped())
        GTEST_SKIP() << "address-space limits do not apply under a sanitizer or a wrapper";
    const std::vector<std::vector<std::string>> option_sets = {{}, {"--size=200k"}, {"--size=200k", "--progressive"}};
    for (const std::vector<std::string>& options : option_sets)
        for (const char* header : {"P6 65500 65500 255\n", "P6 20000 20000 255\n"}) {
            SCOPED_TRACE(header + (options.empty() ? std::string() : " " + options[0]));
            Launch launch{options, std::string(header) + "xyz"};
            launch.address_space_limit = 64 * 1024 * 1024;
            const auto start = std::chrono::steady_clock::now();
            expect_clean_failure(run(launch), {"premature end of file in row 0"});
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        }

    // The same limit lets a real image through, so it is not what failed.
    for (const std::vector<std::string>& options : option_sets) {
        Launch good{options, pnm_image('6', 300, 200)};
        good.address_space_limit = 64 * 1024 * 1024;
        Outcome outcome = run(good);
        EXPECT_EQ(outcome.exit_status, 0) << outcome;
        EXPECT_EQ(outcome.out.substr(0, 2), "\xff\xd8");
    }
}

// ---------------------------------------------------------------------------
// Files the options or the argument name.

TEST(InputFile, MissingFile)
{
    std::string path;
    {
        TempFile gone("");
        path = gone.path();
    }
    expect_clean_failure(run({{path}, ""}), {"cannot open", path, "No such file or directory"});
}

// A folder stands for the images beneath it, which one --output cannot hold.
TEST(InputFile, Directory)
{
    TempDir folder;
    put_file_contents(folder.file("a.ppm"), pnm_image('6'));
    expect_clean_failure(run({{"--output=" + folder.file("x.jpg"), folder.path()}, ""}),
                         {"--output names one file", "a folder is given", "--outdir=DIR"});
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.ppm"});
}

TEST(InputFile, Unreadable)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not deny root";
    TempFile file(pnm_image('5'));
    ASSERT_EQ(chmod(file.path().c_str(), 0), 0);
    expect_clean_failure(run({{file.path()}, ""}), {"cannot open", file.path(), "Permission denied"});
}

struct ExifCase {
    const char* name;
    std::string contents;
    std::vector<std::string> key_words;
};

class BadExif : public testing::TestWithParam<ExifCase> {};

TEST_P(BadExif, EndsWithOneMessage)
{
    TempFile exif(GetParam().contents);
    expect_clean_failure(run({{"--exif", exif.path()}, pnm_image('6')}), GetParam().key_words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadExif,
    testing::Values(
        ExifCase{"shorter than its length", std::string("\x00\x10" "abc", 5),
                 {"Premature end of file on exif header file", "Should be 14 bytes of data, read only 3"}},
        ExifCase{"length with no payload at all", std::string("\x7f\xff", 2),
                 {"Premature end of file", "Should be 32765 bytes of data, read only 0"}},
        ExifCase{"empty file", "", {"ends before its two length bytes"}},
        ExifCase{"one byte", std::string("\x00", 1), {"ends before its two length bytes"}},
        ExifCase{"length 1", std::string("\x00\x01", 2), {"Exif header file", "has an invalid length of 1"}},
        // Read unsigned: a legal APP1 length, and this file is merely short.
        ExifCase{"length 0x8000", std::string("\x80\x00", 2),
                 {"Premature end of file", "Should be 32766 bytes of data, read only 0"}}),
    words_name<ExifCase>);

TEST(ExifFile, MissingOrDirectory)
{
    expect_clean_failure(run({{"--exif", "/nonexistent/exif.bin"}, pnm_image('5')}),
                         {"cannot open", "/nonexistent/exif.bin", "No such file or directory"});
    expect_clean_failure(run({{"--exif", "/tmp"}, pnm_image('5')}), {"cannot open", "'/tmp'", "Is a directory"});
}

TEST(ExifFile, Unreadable)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not deny root";
    TempFile exif(std::string("\x00\x04" "ab", 4));
    ASSERT_EQ(chmod(exif.path().c_str(), 0), 0);
    expect_clean_failure(run({{"--exif", exif.path()}, pnm_image('5')}), {"cannot open", "Permission denied"});
}

// A table file that fails prints the reason, then the summary line that ends the run.
struct TableCase {
    const char* name;
    std::string contents;
    const char* reason;
};

class BadTableFile : public testing::TestWithParam<TableCase> {};

std::string numbers(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(1 + i % 50) + (i % 8 == 7 ? "\n" : " ");
    return text;
}

TEST_P(BadTableFile, EndsWithReasonAndSummary)
{
    TempFile table(GetParam().contents);
    Outcome outcome = run({{"--qtables", table.path()}, pnm_image('6')});
    expect_clean_failure(outcome, {"Can't use quantization table file '" + table.path() + "'."}, 2);
    EXPECT_EQ(lines_of(outcome.err).front(), std::string("jfifenc: ") + GetParam().reason + " " + table.path());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadTableFile,
    testing::Values(
        TableCase{"binary garbage", std::string("\x01\x02\xff\x00\x80\x7f", 6), "Non-numeric data in file"},
        TableCase{"a table, then binary garbage", numbers(64) + std::string("\xff\xfe\0", 3), "Non-numeric data in file"},
        TableCase{"NUL bytes inside a table", numbers(10) + std::string("\0\0", 2) + numbers(54), "Invalid table data in file"},
        TableCase{"a table cut short", numbers(100), "Invalid table data in file"},
        TableCase{"five tables", numbers(320), "Too many tables in file"},
        TableCase{"numbers of 300 digits, then garbage", repeat('9', 300) + " \x01", "Invalid table data in file"}),
    words_name<TableCase>);

TEST(TableFile, MissingUnreadableOrDirectory)
{
    const std::string missing = "/nonexistent/tables.txt";
    Outcome outcome = run({{"--qtables", missing}, pnm_image('5')});
    expect_clean_failure(outcome, {"Can't use quantization table file '" + missing + "'."}, 2);
    EXPECT_EQ(lines_of(outcome.err).front(), "jfifenc: Can't open table file " + missing);

    // A directory opens on Linux but reads nothing: it is no table file.
    outcome = run({{"--qtables", "/tmp"}, pnm_image('5')});
    expect_clean_failure(outcome, {"Can't use quantization table file '/tmp'."}, 2);
    EXPECT_EQ(lines_of(outcome.err).front(), "jfifenc: Can't open table file /tmp");

    if (geteuid() != 0) {
        TempFile table(numbers(64));
        ASSERT_EQ(chmod(table.path().c_str(), 0), 0);
        outcome = run({{"--qtables", table.path()}, pnm_image('5')});
        expect_clean_failure(outcome, {"Can't use quantization table file"}, 2);
        EXPECT_EQ(lines_of(outcome.err).front(), "jfifenc: Can't open table file " + table.path());
    }
}

// A scan script that fails to load is reported and the run goes on without it
// (the design says so): status 0, the reason and the summary, and a JPEG.
struct ScriptFaultCase {
    const char* name;
    std::string contents;
    const char* reason;
};

class BadScanScript : public testing::TestWithParam<ScriptFaultCase> {};

TEST_P(BadScanScript, ReportedAndSkipped)
{
    TempFile script(GetParam().contents);
    Outcome outcome = run({{"--scans", script.path()}, pnm_image('6')});
    EXPECT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.exit_status, 2) << outcome;  // written, but not as asked
    const std::vector<std::string> found = lines_of(outcome.err);
    ASSERT_EQ(found.size(), 2u) << outcome;
    EXPECT_EQ(found[0], std::string("jfifenc: ") + GetParam().reason + " " + script.path());
    EXPECT_EQ(found[1], "jfifenc: Error in scan script '" + script.path() + "'.");
    ASSERT_GE(outcome.out.size(), 4u);
    EXPECT_EQ(outcome.out.substr(0, 2), "\xff\xd8");
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - 2), "\xff\xd9");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadScanScript,
    testing::Values(
        ScriptFaultCase{"binary garbage", std::string("\x01\x02\xff\x00\x80", 5), "Non-numeric data in file"},
        ScriptFaultCase{"an entry, then binary garbage", std::string("0 1 2;\n\xff\xfe", 9), "Non-numeric data in file"},
        ScriptFaultCase{"binary garbage inside an entry", std::string("0 1 2: 0 \x01\x02 0 0;", 16), "Invalid scan entry format in file"},
        ScriptFaultCase{"five components", "0 1 2 3 4;", "Too many components in one scan in file"},
        ScriptFaultCase{"a hundred and one entries", [] {
                       std::string text;
                       for (int i = 0; i < 101; ++i)
                           text += "0;\n";
                       return text;
                   }(),
                   "Too many scans defined in file"},
        ScriptFaultCase{"NUL bytes", std::string("\0\0\0", 3), "Non-numeric data in file"}),
    words_name<ScriptFaultCase>);

// A missing script, or a directory (which opens on Linux but reads nothing),
// is reported like any script that fails, and the run goes on.
TEST(ScanScript, MissingFileOrDirectory)
{
    for (const std::string path : {"/nonexistent/scans.txt", "/tmp"}) {
        Outcome outcome = run({{"--scans", path}, pnm_image('6')});
        EXPECT_EQ(outcome.exit_status, 2) << outcome;
        const std::vector<std::string> found = lines_of(outcome.err);
        ASSERT_EQ(found.size(), 2u) << outcome;
        EXPECT_EQ(found[0], "jfifenc: Can't open scan definition file " + path);
        EXPECT_EQ(found[1], "jfifenc: Error in scan script '" + path + "'.");
    }
}

// A script the loader accepts but libjpeg refuses ends the run through
// libjpeg's own error, one line.
TEST(ScanScript, ScriptLibjpegRejects)
{
    TempFile script("0 1 2;\n");  // three components of a one-component image
    expect_clean_failure(run({{"--scans", script.path()}, pnm_image('5')}), {"scan script"});
}

// Numbers of hundreds of digits in option values.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> key_words;
    size_t lines = 1;  // the list parsers name the number, then the set-up sums up
};

class HugeOptionNumber : public testing::TestWithParam<OptionCase> {};

TEST_P(HugeOptionNumber, EndsWithOneMessage)
{
    expect_clean_failure(run({GetParam().args, pnm_image('5')}), GetParam().key_words, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HugeOptionNumber,
    testing::Values(
        OptionCase{"quality", {"--quality", repeat('9', 300)}, {"--quality", "too large"}},
        OptionCase{"smooth", {"--smooth=" + repeat('1', 200)}, {"--smooth", "too large"}},
        OptionCase{"tracelevel", {"--tracelevel", "4294967297"}, {"--tracelevel", "too large"}},
        OptionCase{"restart", {"--restart", repeat('8', 300)}, {"--restart value", "is out of range."}},
        OptionCase{"restart in blocks", {"--restart", repeat('8', 300) + "b"}, {"--restart value", "is out of range."}},
        OptionCase{"maxmemory", {"--maxmemory", repeat('9', 300)}, {"Invalid value for --maxmemory option"}},
        OptionCase{"qslots", {"--qslots", repeat('9', 300)}, {"Bad quantization-table-selectors parameter string"}, 2},
        OptionCase{"sample", {"--sample", "1x" + repeat('9', 300)}, {"Bad sample-factors parameters string"}, 2}),
    words_name<OptionCase>);

// ---------------------------------------------------------------------------
// Output that cannot be written.

TEST(Output, FullDeviceFailsWithAMessage)
{
    Launch launch{{}, pnm_image('6', 64, 64)};
    launch.output = Output::FULL_DEVICE;
    expect_clean_failure(run(launch), {"jfifenc: cannot write standard output: No space left on device"});
}

// A reader that went away ends the run: by SIGPIPE when it is not ignored, as
// for any filter, or with status 1 and the system's reason when it is.
TEST(Output, ClosedPipeEndsTheRun)
{
    Launch launch{{}, pnm_image('6', 300, 300)};
    launch.output = Output::CLOSED_PIPE;
    Outcome outcome = run(launch);
    EXPECT_FALSE(outcome.hung) << outcome;
    EXPECT_TRUE(outcome.signal == SIGPIPE || outcome.exit_status == 1) << outcome;
    EXPECT_EQ(outcome.signal, SIGPIPE) << outcome;
    EXPECT_NE(outcome.exit_status, 0) << outcome;

    launch.ignore_sigpipe = true;
    expect_clean_failure(run(launch), {"jfifenc: cannot write standard output: Broken pipe"});
}

}  // namespace
