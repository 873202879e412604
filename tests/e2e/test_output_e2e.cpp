// Where the JPEG goes and what the program says on the way: --output through
// a temporary that only a finished run renames into place, standard output
// refused when it is a terminal, write failures with the system's reason,
// the program's prefix on every message, and --progress on a terminal and in
// a log.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <pty.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/fifo_feeder.h"
#include "support/jpeg_inspect.h"
#include "support/pnm_builder.h"
#include "support/pseudo_terminal.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// care whether the file exists also check the directory's entries.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary destroyed at the end of the statement, so the bytes are flushed and
// the file closed before the caller starts a run that looks at it.
void write_file(const std::string& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

// The default width of 13 is also checked as a number in TerminalIsRefusedBeforeReading, and that
// test needs the whole default image to fit in a pipe; change the defaults with both in mind.
std::string colour_ppm(int width = 13, int height = 7)
{
    return to_pnm(patterned_image(width, height, 3, 255), '6');
}

std::string describe(const ProgramResult& result)
{
    std::ostringstream text;
    text << "exit status " << result.exit_status << ", signal " << result.signal << ", stderr:\n" << result.err;
    return text.str();
}

// ---------------------------------------------------------------------------
// --output

TEST(OutputOption, WritesWhatStandardOutputGets)
{
    const TempFile input(colour_ppm());
    // The run without --output gives the reference bytes that both --output forms below are
    // compared with.
    const ProgramResult to_stdout = run_jfifenc({input.path()});
    ASSERT_EQ(to_stdout.exit_status, 0) << to_stdout.err;

    TempDir dir;
    const ProgramResult to_file = run_jfifenc({"--output=" + dir.file("out.jpg"), input.path()});
    EXPECT_EQ(to_file.exit_status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(to_file.err, "");
    EXPECT_EQ(read_file(dir.file("out.jpg")), to_stdout.out);
    // The listing proves that the temporary was renamed and not copied: a second entry here would
    // be a leftover.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.jpg"});

    // Covers the two-word spelling of the option as well as "-" as the name for standard output.
    const ProgramResult dash = run_jfifenc({"--output", "-", input.path()});
    EXPECT_EQ(dash.exit_status, 0) << dash.err;
    EXPECT_EQ(dash.out, to_stdout.out);
}

TEST(OutputOption, ReplacesAnExistingFileWhole)
{
    const TempFile input(colour_ppm());
    TempDir dir;
    // If the old file were overwritten without being cut, the tail of x characters would survive
    // and the comparison below would fail.
    write_file(dir.file("out.jpg"), std::string(100000, 'x'));  // longer than the JPEG
    const ProgramResult result = run_jfifenc({"--output=" + dir.file("out.jpg"), input.path()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("out.jpg")), run_jfifenc({input.path()}).out);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.jpg"});
}

// The permissions a shell redirection gives a new file: 0666 through the umask.
TEST(OutputOption, NewFileTakesTheUmask)
{
    const TempFile input(colour_ppm());
    // The expected modes are 0644, 0600, 0664 and 0666 in turn. A temporary left at mode 0600, as
    // mkstemp creates it, would pass for 077 alone, so the other masks are what prove the mode is
    // widened.
    for (mode_t mask : {022, 077, 002, 0}) {
        TempDir dir;
        LaunchHooks hooks;
        // The umask belongs to the whole process, so it is set in the child and the test program's
        // own stays as it was.
        hooks.in_child = [mask] { umask(mask); };
        const ProgramResult result = run_jfifenc({"--output=" + dir.file("out.jpg"), input.path()}, "", hooks);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        struct stat status {};
        ASSERT_EQ(stat(dir.file("out.jpg").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

// A device is written in place, as a redirection would: renaming over it
// would replace it with a file.
TEST(OutputOption, DeviceIsWrittenNotReplaced)
{
    const TempFile input(colour_ppm());
    const ProgramResult to_null = run_jfifenc({"--output=/dev/null", input.path()});
    EXPECT_EQ(to_null.exit_status, 0) << to_null.err;
    // Linux lets /dev/full be opened but fails writes to it with ENOSPC, which gives a full disk
    // without filling one.
    const ProgramResult to_full = run_jfifenc({"--output=/dev/full", input.path()});
    EXPECT_EQ(to_full.exit_status, 1);
    EXPECT_EQ(to_full.err, "jfifenc: cannot write /dev/full: No space left on device\n");
    // Checked after both runs: a rename over either device would have left a regular file there,
    // and S_ISCHR would be false.
    for (const char* device : {"/dev/null", "/dev/full"}) {
        struct stat status {};
        ASSERT_EQ(stat(device, &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode)) << device;
    }
}

TEST(OutputOption, UnwritableDirectoryNamesTheFile)
{
    const TempFile input(colour_ppm());
    // The message must name the file the user asked for, not the temporary whose creation is what
    // a missing directory prevents.
    const ProgramResult result = run_jfifenc({"--output=/nonexistent/dir/out.jpg", input.path()});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jfifenc: cannot write /nonexistent/dir/out.jpg: No such file or directory\n");
}

// A run that fails at any stage leaves FILE as it was: absent, or the old
// bytes, and no temporary beside it.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // standard input
    // Searched for as a substring of standard error, so it can leave out the prefix or a detail
    // such as the row number.
    const char* message;
};

// Shared by the four cases that read a parameter file. The closing newline is part of the match,
// so nothing may follow the system's reason on that line.
const char* const kUnreadable = "jfifenc: cannot read '/proc/self/mem': Input/output error\n";

class FailedRun : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedRun, LeavesTheFileAsItWas)
{
    const FailureCase& c = GetParam();
    // Both starting states are needed: with no old file a stray output would show, and with one a
    // truncated or replaced file would.
    for (const bool existed : {false, true}) {
        TempDir dir;
        const std::string old = "an older picture, byte for byte\n";
        if (existed)
            write_file(dir.file("out.jpg"), old);
        std::vector<std::string> args = c.args;
        args.push_back("--output=" + dir.file("out.jpg"));
        const ProgramResult result = run_jfifenc(args, c.input);
        EXPECT_EQ(result.exit_status, 1) << describe(result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        if (existed) {
            EXPECT_EQ(read_file(dir.file("out.jpg")), old);
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.jpg"});
        } else {
            EXPECT_EQ(dir.entries(), std::vector<std::string>{});
        }
    }
}

// CutShort keeps 3000 bytes of an image whose rows take 64 * 3 = 192 bytes, so the data runs out
// after some fifteen rows, when compression can already be under way; HeaderOnly stops before the
// first pixel. The cases with options pass a valid image, so the option alone causes the failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRun,
    testing::Values(
        FailureCase{"CutShort", {}, colour_ppm(64, 64).substr(0, 3000), "premature end of file in row"},
        FailureCase{"HeaderOnly", {}, "P6\n64 64\n255\n", "premature end of file in row 0"},
        FailureCase{"NotAnImage", {}, "hello", "bad magic number"},
        FailureCase{"LibjpegRefuses", {"--arithmetic", "--optimize"}, colour_ppm(),
                    "Requested features are incompatible"},
        FailureCase{"MissingExifFile", {"--exif=/nonexistent/exif.bin"}, colour_ppm(), "/nonexistent/exif.bin"},
        // Every read of /proc/self/mem at offset 0 fails with EIO.
        FailureCase{"UnreadableQtables", {"--qtables=/proc/self/mem"}, colour_ppm(), kUnreadable},
        FailureCase{"UnreadableScans", {"--scans=/proc/self/mem"}, colour_ppm(), kUnreadable},
        FailureCase{"UnreadableExif", {"--exif=/proc/self/mem"}, colour_ppm(), kUnreadable},
        FailureCase{"UnreadableIcc", {"--icc=/proc/self/mem"}, colour_ppm(), kUnreadable}),
    case_names::by_name);

// A signal half-way through a large image fed slowly through a FIFO: the
// temporary exists when it lands, and nothing is left after. ignored: the
// signal was ignored when the program started, and stays so: the run goes on
// and fails at the image's end, which the feeder never sends.
struct InterruptCase {
    const char* name;
    int signal;
    // Defaults to false so that the cases for the default action can leave it out.
    bool ignored = false;
};

class InterruptedRun : public testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptedRun, LeavesNoFileAndNoTemporary)
{
    const InterruptCase& c = GetParam();
    TempDir feed;
    // The FIFO lives in a directory of its own, so that this one lists nothing but what the
    // program creates.
    TempDir dir;
    const std::string fifo = feed.file("image.ppm");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // 800 * 800 * 3 is 1,920,000 bytes of pixels, far more than a pipe's usual 64 KiB buffer on
    // Linux, so half the image cannot sit unread in the FIFO: the program must be well into it
    // when the signal comes.
    const std::string image = to_pnm(patterned_image(800, 800, 3, 255), '6');

    // The feeder thread fills this and the flag below through references, so neither may be read
    // before the join.
    std::vector<std::string> seen_mid_image;
    bool signalled = false;
    std::thread feeder;
    LaunchHooks hooks;
    // An ignored signal stays ignored across exec, so the disposition is set explicitly either
    // way. Otherwise a test run started under nohup would hand the program an ignored SIGHUP and
    // the default cases would fail.
    hooks.in_child = [&c] {
        const rlimit no_core{0, 0};  // SIGQUIT's default action dumps core
        setrlimit(RLIMIT_CORE, &no_core);
        signal(c.signal, c.ignored ? SIG_IGN : SIG_DFL);
    };
    // The feeder can start only once the process id is known, and it must run beside the program,
    // whose opening of the FIFO for reading blocks until a writer opens the other end.
    hooks.started = [&](pid_t pid) {
        feeder = feed_half_then_signal(fifo, image, pid, c.signal, [&] { seen_mid_image = dir.entries(); }, signalled);
    };
    const ProgramResult result = run_jfifenc({"--output=" + dir.file("out.jpg"), fifo}, "", hooks);
    // The join makes the thread's writes visible here and ends its use of the local variables it
    // holds by reference.
    feeder.join();

    ASSERT_TRUE(signalled);
    // One entry means the temporary alone: the final name must not exist while the image is still
    // being read.
    ASSERT_EQ(seen_mid_image.size(), 1u);
    EXPECT_TRUE(seen_mid_image[0].starts_with(".jfifenc.out.jpg.")) << seen_mid_image[0];
    // With the signal ignored the run must end by itself: no terminating signal, and the ordinary
    // exit status 1 for an image that stops early.
    if (c.ignored) {
        EXPECT_EQ(result.signal, 0) << describe(result);
        EXPECT_EQ(result.exit_status, 1) << describe(result);
        EXPECT_NE(result.err.find("premature end of file"), std::string::npos) << result.err;
    } else {
        // The process must die by the signal itself, not turn it into an exit status, so that a
        // parent such as a shell sees what happened.
        EXPECT_EQ(result.signal, c.signal) << describe(result);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// The last two cases start with the signal ignored, as nohup does for SIGHUP. A program that
// installed its cleanup handler without looking at the inherited disposition would die there
// instead of going on.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun,
                         testing::Values(InterruptCase{"INT", SIGINT}, InterruptCase{"TERM", SIGTERM},
                                         InterruptCase{"HUP", SIGHUP}, InterruptCase{"QUIT", SIGQUIT},
                                         InterruptCase{"PIPE", SIGPIPE}, InterruptCase{"XFSZ", SIGXFSZ},
                                         InterruptCase{"ALRM", SIGALRM}, InterruptCase{"USR1", SIGUSR1},
                                         InterruptCase{"USR2", SIGUSR2}, InterruptCase{"VTALRM", SIGVTALRM},
                                         InterruptCase{"PROF", SIGPROF},
                                         InterruptCase{"IgnoredHUPStaysIgnored", SIGHUP, true},
                                         InterruptCase{"IgnoredPIPEStaysIgnored", SIGPIPE, true}),
                         case_names::by_name);

// ---------------------------------------------------------------------------
// Standard output

TEST(StandardOutput, ClosedGivesTheReason)
{
    const TempFile input(colour_ppm());
    LaunchHooks hooks;
    // With descriptor 1 free, a file the program opens next can be given that number, since open
    // takes the lowest one available. The message must still speak of standard output.
    hooks.in_child = [] { close(STDOUT_FILENO); };
    const ProgramResult result = run_jfifenc({input.path()}, "", hooks);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jfifenc: cannot write standard output: Bad file descriptor\n");
}

// A terminal as standard output is refused before a byte of the input is
// read; --help still prints, and --output still converts.
TEST(StandardOutput, TerminalIsRefusedBeforeReading)
{
    int terminal = -1, terminal_side = -1;
    ASSERT_EQ(openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr), 0);
    // This pipe becomes the program's standard input, and what is left in it afterwards shows
    // whether the program read from it.
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    const std::string image = colour_ppm();
    // Nobody is reading yet, so the whole image must fit in the pipe's buffer; a much larger one
    // would block the test here.
    ASSERT_EQ(write(probe[1], image.data(), image.size()), static_cast<ssize_t>(image.size()));
    // With the write end closed, a reader that drains the pipe meets end of file instead of
    // waiting for ever, whether that is the program or the test's own read below.
    close(probe[1]);

    LaunchHooks hooks;
    // These replace whatever standard input and output the launch would otherwise give the child,
    // and the same hook serves all three runs below.
    hooks.in_child = [&] {
        dup2(probe[0], STDIN_FILENO);
        dup2(terminal_side, STDOUT_FILENO);
    };
    const ProgramResult refused = run_jfifenc({}, "", hooks);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "jfifenc: standard output is a terminal; redirect it to a file or use --output=FILE\n");
    // One byte more than the image, so the read could return more than expected; getting exactly
    // the image's size back proves that not a byte was taken. It also empties the pipe, which is
    // why the refused run comes first: the later ones need nothing from standard input.
    std::string unread(image.size() + 1, '\0');
    EXPECT_EQ(read(probe[0], unread.data(), unread.size()), static_cast<ssize_t>(image.size()));

    EXPECT_EQ(run_jfifenc({"--help"}, "", hooks).exit_status, 0);
    TempDir dir;
    const TempFile input(image);
    // Standard output is still the terminal here; only --output makes the run acceptable.
    const ProgramResult converted = run_jfifenc({"--output=" + dir.file("out.jpg"), input.path()}, "", hooks);
    EXPECT_EQ(converted.exit_status, 0) << converted.err;
    EXPECT_EQ(decode_jpeg(read_file(dir.file("out.jpg"))).width, 13);

    close(probe[0]);
    close(terminal);
    close(terminal_side);
}

// ---------------------------------------------------------------------------
// Messages

struct MessageCase {
    const char* name;
    std::vector<std::string> args;  // "IMAGE" stands for the path of a file holding image
    std::string input;
    std::string image;
    // Not simply success or failure: the ParameterFile case expects 2, and LibjpegNotice expects 0
    // with a message all the same.
    int status;
    std::string line;  // one of the lines printed, in full ("IMAGE" as above)
};

class EveryMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(EveryMessage, CarriesThePrefix)
{
    const MessageCase& c = GetParam();
    const TempFile image(c.image);
    // Replaces the first IMAGE only and returns a text without it unchanged. "--qtables=IMAGE"
    // becomes "--qtables=" followed by the temporary file's path, which is not known when the
    // cases are written.
    const auto with_image = [&](std::string text) {
        if (const size_t at = text.find("IMAGE"); at != std::string::npos)
            text.replace(at, 5, image.path());
        return text;
    };
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(with_image(arg));
    const std::string line = with_image(c.line);

    const ProgramResult result = run_jfifenc(args, c.input);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    const std::vector<std::string> lines = lines_of(result.err);
    // Without this the loop below would pass on a silent run.
    ASSERT_FALSE(lines.empty());
    // Every line is checked, not just the first, so a message of several lines must repeat the
    // prefix on each.
    for (const std::string& printed : lines)
        EXPECT_TRUE(printed.starts_with("jfifenc: ")) << printed;
    // The comparison is with whole lines, so extra words before or after the expected text fail,
    // but other lines may surround it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << result.err;
}

// Sixty-four entries make one 8x8 quantization table. Each is 300, above the 255 that baseline
// JPEG's 8-bit entries can hold, so the run succeeds but prints libjpeg's caution.
const std::string coarse_tables = [] {
    std::string text;
    for (int i = 0; i < 64; ++i)
        text += "300 ";
    return text;
}();

// The row numbers follow from a 4x4 grey image at one byte a pixel: "ab" ends inside row 0, while
// five bytes fill row 0 and leave one for row 1. Those bytes are 1 to 5 with no zero, because a
// std::string made from a literal stops at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Classes, EveryMessage,
    testing::Values(
        MessageCase{"OwnFatal", {"--dct=slow"}, "", "", 1, "jfifenc: Invalid value for the --dct option: 'slow'."},
        MessageCase{"InputNamedFile", {"IMAGE"}, "", "P5\n4 4\n255\nab", 1,
                    "jfifenc: IMAGE: premature end of file in row 0"},
        MessageCase{"InputStandardInput", {}, "P5\n4 4\n255\n\1\2\3\4\5", "", 1,
                    "jfifenc: standard input: premature end of file in row 1"},
        MessageCase{"InputHeader", {}, "P8\n", "", 1,
                    "jfifenc: standard input: bad magic number 'P8': not a PBM, PGM, PPM or PAM file"},
        MessageCase{"LibjpegFatal", {"--arithmetic", "--optimize"}, colour_ppm(), "", 1,
                    "jfifenc: Requested features are incompatible"},
        MessageCase{"LibjpegNotice", {"--qtables=IMAGE"}, colour_ppm(), coarse_tables, 0,
                    "jfifenc: Caution: quantization tables are too coarse for baseline JPEG"},
        MessageCase{"ParameterFile", {"--scans=/nonexistent/scans"}, colour_ppm(), "", 2,
                    "jfifenc: Can't open scan definition file /nonexistent/scans"},
        MessageCase{"UnknownOption", {"--qualty=5"}, "", "", 1,
                    "jfifenc: unknown option '--qualty'; did you mean '--quality'? (jfifenc --help lists them)"},
        MessageCase{"OutputHint", {"IMAGE", "out.jpg"}, "", "", 1,
                    "jfifenc: to write the JPEG to 'out.jpg', use --output=out.jpg or > out.jpg"}),
    case_names::by_name);

// "--version" after an option that takes a value is that value.
TEST(HelpAndVersion, OnlyWhereTheyStandAsOptions)
{
    const TempFile input(colour_ppm());
    // Were "--version" searched for anywhere in the arguments, this run would print the version
    // and produce no JPEG.
    const ProgramResult result = run_jfifenc({"--comment", "--version", input.path()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    bool found = false;
    for (const JpegSegment& segment : parse_segments(result.out)) {
        // 0xFE is the second byte of JPEG's COM marker, the comment segment.
        if (segment.marker == 0xFE) {
            EXPECT_EQ(std::string(segment.payload.begin(), segment.payload.end()), "--version");
            found = true;
        }
    }
    // A file with no comment segment would skip the check in the loop, so its presence is asserted
    // separately.
    EXPECT_TRUE(found);
    EXPECT_EQ(run_jfifenc({"-h"}).out, run_jfifenc({"--help"}).out);
}

// ---------------------------------------------------------------------------
// --progress

// The figures of "\rjfifenc:  42%" updates, in order.
std::vector<int> rewritten_figures(const std::string& text)
{
    // Splitting at carriage returns leaves an empty piece before the first one, which is skipped.
    // From "\rjfifenc:   7%\rjfifenc:  42%" come 7 and 42: the prefix is cut off, and stoi passes
    // over the padding and stops at the percent sign, so a line end after the last figure does no
    // harm.
    std::vector<int> figures;
    std::istringstream parts(text);
    for (std::string part; std::getline(parts, part, '\r');)
        if (!part.empty())
            figures.push_back(std::stoi(part.substr(std::string("jfifenc:").size())));
    return figures;
}

// Plain, progressive and optimized coding make libjpeg go through the image in different numbers
// of passes or scans, and the figures must keep rising across them instead of starting again with
// each.
const std::vector<std::vector<std::string>> progress_codings = {{}, {"--progressive"}, {"--optimize"}};

TEST(Progress, OneLineRewrittenInPlaceEndingAtAHundred)
{
    const TempFile input(colour_ppm(640, 480));
    for (const std::vector<std::string>& coding : progress_codings) {
        std::vector<std::string> args = coding;
        args.push_back(input.path());
        // Runs with the same arguments before --progress is added, giving the bytes that the
        // option must not change.
        const ProgramResult quiet = run_jfifenc(args);
        args.insert(args.begin(), "--progress");
        // The pattern below ends in a bare newline, although a terminal's default settings send a
        // carriage return before it, so the test depends on this helper handing back the line end
        // as one character.
        PseudoTerminal terminal;
        LaunchHooks hooks;
        hooks.in_child = [&] { dup2(terminal.side(), STDERR_FILENO); };
        const ProgramResult shown = run_jfifenc(args, "", hooks);
        // Standard error went to the terminal, so the text comes from there and not from
        // shown.err.
        const std::string err = terminal.rest();
        ASSERT_EQ(shown.exit_status, 0) << err;
        EXPECT_EQ(shown.out, quiet.out);
        EXPECT_EQ(quiet.err, "");

        // "\rjfifenc:  42%" repeated, the figures rising, the last 100%, then one line end.
        ASSERT_TRUE(std::regex_match(err, std::regex("(\rjfifenc: +[0-9]+%)+\n"))) << err;
        const std::vector<int> figures = rewritten_figures(err);
        // Equal neighbours are allowed here, so a figure below 100 may be drawn twice; the count
        // below forbids that for 100.
        EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end()));
        EXPECT_EQ(figures.back(), 100);
        EXPECT_EQ(std::count(figures.begin(), figures.end(), 100), 1);
    }
}

// Standard error in a file or a pipe (a log): whole lines, no carriage
// return, at most one per tenth, the last one 100%.
struct LogCase {
    const char* name;
    // Both kinds are tried because neither is a terminal, and the program has to choose the log
    // form for each.
    bool to_file;  // else the pipe the test reads
};

class ProgressInALog : public testing::TestWithParam<LogCase> {};

TEST_P(ProgressInALog, WholeLinesAtMostOnePerTenth)
{
    const TempFile input(colour_ppm(640, 480));
    for (const std::vector<std::string>& coding : progress_codings) {
        std::vector<std::string> args = coding;
        args.push_back(input.path());
        const ProgramResult quiet = run_jfifenc(args);
        args.insert(args.begin(), "--progress");
        TempDir dir;
        const std::string log = dir.file("log");
        LaunchHooks hooks;
        // The pipe case needs no hook: standard error then arrives in shown.err.
        if (GetParam().to_file) {
            hooks.in_child = [&] {
                // Opened in the child, so the test process holds no descriptor for the log and
                // simply reads it by name after the run.
                const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(fd, STDERR_FILENO);
                close(fd);
            };
        }
        const ProgramResult shown = run_jfifenc(args, "", hooks);
        const std::string err = GetParam().to_file ? read_file(log) : shown.err;
        ASSERT_EQ(shown.exit_status, 0) << err;
        EXPECT_EQ(shown.out, quiet.out);
        if (GetParam().to_file) {
            // Guards the setup: text here would mean that the redirection to the file had not
            // covered everything.
            EXPECT_EQ(shown.err, "");
        }

        // Unlike the terminal form, the figure has a single space before it and no padding, and
        // each update ends its own line.
        ASSERT_TRUE(std::regex_match(err, std::regex("(jfifenc: [0-9]+%\n)+"))) << err;
        std::vector<int> figures;
        for (const std::string& line : lines_of(err))
            figures.push_back(std::stoi(line.substr(std::string("jfifenc: ").size())));
        // Multiples of ten that strictly rise can occur once each, which is what limits the log to
        // one line per tenth: at most eleven lines, from 0% to 100%.
        for (size_t i = 0; i < figures.size(); ++i) {
            EXPECT_EQ(figures[i] % 10, 0) << err;
            if (i > 0) {
                EXPECT_GT(figures[i], figures[i - 1]) << err;
            }
        }
        EXPECT_EQ(figures.back(), 100);
        // Otherwise a log holding nothing but the final 100% would satisfy every check above.
        EXPECT_GE(figures.size(), 2u) << "a 640x480 image passes more than one tenth: " << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Progress, ProgressInALog,
                         testing::Values(LogCase{"File", true}, LogCase{"Pipe", false}), case_names::by_name);

// A signal half-way through an image fed slowly through a FIFO, with the
// progress line open on a terminal: the line is ended before the process
// ends by the signal, with or without --output (whose temporary goes too).
struct CutOffCase {
    const char* name;
    int signal;
    // Chooses whether --output is added, and so whether there is a temporary to remove as well as
    // a line to end.
    bool to_file;
};

class ProgressCutOff : public testing::TestWithParam<CutOffCase> {};

TEST_P(ProgressCutOff, EndsTheLineOnTheTerminal)
{
    const CutOffCase& c = GetParam();
    TempDir feed;
    TempDir dir;
    const std::string fifo = feed.file("image.ppm");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string image = to_pnm(patterned_image(800, 800, 3, 255), '6');

    PseudoTerminal terminal;
    // Written by the feeder thread just as seen_mid_image is in InterruptedRun, and likewise read
    // only after the join.
    std::string shown_mid_image;
    bool signalled = false;
    std::thread feeder;
    LaunchHooks hooks;
    hooks.in_child = [&] {
        const rlimit no_core{0, 0};  // SIGQUIT's default action dumps core
        setrlimit(RLIMIT_CORE, &no_core);
        // Restores the default action in case the test run itself was started with the signal
        // ignored, which exec would pass on.
        signal(c.signal, SIG_DFL);
        dup2(terminal.side(), STDERR_FILENO);
    };
    hooks.started = [&](pid_t pid) {
        // Takes what the terminal has shown so far while the image is only partly fed, which
        // splits the output into a part seen at the look and the rest read after the process has
        // ended.
        feeder = feed_half_then_signal(fifo, image, pid, c.signal, [&] { shown_mid_image = terminal.take(10000); },
                                       signalled);
    };
    std::vector<std::string> args = {"--progress", fifo};
    if (c.to_file)
        args.push_back("--output=" + dir.file("out.jpg"));
    const ProgramResult result = run_jfifenc(args, "", hooks);
    feeder.join();
    // Holds only what came after the look above, so the line end that the program writes on its
    // way out must be in here.
    const std::string rest = terminal.rest();

    ASSERT_TRUE(signalled);
    EXPECT_EQ(result.signal, c.signal) << describe(result);
    ASSERT_TRUE(std::regex_match(shown_mid_image, std::regex("(\rjfifenc: +[0-9]+%)+"))) << shown_mid_image;
    // A figure of 100 would mean the run had finished its work before the signal. The assertion
    // above guarantees at least one figure, so back() has something to return.
    EXPECT_LT(rewritten_figures(shown_mid_image).back(), 100);
    // A slow build may still rewrite the line after the look above; then the line end.
    EXPECT_TRUE(std::regex_match(rest, std::regex("(\rjfifenc: +[0-9]+%)*\n")))
        << "after the progress line: '" << rest << "'";
    // Says something only for the cases with --output, where the temporary must be gone; the
    // others are never given a path in this directory.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// Two signals go with each destination, since ending the line and removing the temporary have to
// work together in the same exit by signal.
INSTANTIATE_TEST_SUITE_P(Signals, ProgressCutOff,
                         testing::Values(CutOffCase{"INTToStandardOutput", SIGINT, false},
                                         CutOffCase{"TERMToStandardOutput", SIGTERM, false},
                                         CutOffCase{"HUPToFile", SIGHUP, true},
                                         CutOffCase{"QUITToFile", SIGQUIT, true}),
                         case_names::by_name);

}  // namespace
