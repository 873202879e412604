// What --output never does: lose the input or a file it replaces, write a
// JPEG into a message stream or messages into a JPEG, widen a file's
// permissions, replace a link or a descriptor's name, leave a temporary
// behind, or end with status 0 when something went wrong.
//
// Each row runs the program in a scratch directory holding in.ppm and checks
// the status, the whole of standard error, the names in the directory
// afterwards and where the JPEG went.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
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

namespace output_safety {

using case_names::PrintTo;

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
// A comparison with non-empty bytes still fails then, but a row that expects "" relies on its list
// of directory entries to show that the file exists.
std::string contents_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the file first and sets its mode second, so a mode such as 0444 does not get in the way
// of the writing. The explicit chmod also makes the mode exact: one given at creation would be
// narrowed by the umask, turning 0666 into 0644 under a umask of 022.
void put_file(const std::string& path, const std::string& contents, mode_t mode = 0644)
{
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file is closed before its mode changes.
    std::ofstream(path, std::ios::binary) << contents;
    chmod(path.c_str(), mode);
}

// Big enough that the JPEG takes more than one 64 KiB write and --progress
// reports several times.
const std::string kImage = to_pnm(patterned_image(320, 240, 3, 255), '6');
// Must not begin like a PNM or PAM image. The rows that expect an old file to be replaced would
// otherwise meet the refusal to write a JPEG over an image.
const std::string kOld = "an older picture, byte for byte\n";
// 251 letters and the four of ".jpg" make 255 bytes, the longest name that common Linux file
// systems take. A temporary named by adding anything to the output's name would not fit.
const std::string kName255 = std::string(251, 'n') + ".jpg";
const std::string kPgm = to_pnm(patterned_image(6, 4, 1, 255), '5');
// One pixel of one sample: the single byte 0x80 after ENDHDR is the whole raster, so the file is
// complete.
const std::string kPam = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x80";

// "DIR" in a text stands for the scratch directory.
std::string in_dir(std::string text, const std::string& dir)
{
    // The search starts again from the beginning after each replacement, so a text may hold "DIR"
    // several times, as the message about the unwritable directory does. The loop ends only if the
    // directory's own path does not contain "DIR".
    for (size_t at; (at = text.find("DIR")) != std::string::npos;)
        text.replace(at, 3, dir);
    return text;
}

// Permissions do not deny root: rows about them run the program as nobody,
// from a copy that nobody may reach wherever the build tree is.
void run_unprivileged()
{
    // Permissions already apply to a test run by an ordinary user, who could not switch to another
    // user anyway, so the program then runs as that user.
    if (geteuid() != 0)
        return;
    // The order matters: the supplementary groups and the group go first, because after setuid the
    // process no longer has the privilege to change them. If a step fails, _exit ends the child
    // with 126, a status that no row expects, so the row fails instead of running with root's
    // rights.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(126);
}

// A new descriptor takes the lowest free number. After this call the next file the program opens
// could therefore become descriptor 0, 1 or 2, and text or image data meant for the standard
// stream would land in that file.
void close_descriptor(int descriptor)
{
    close(descriptor);
}

// Standard output on DIR/redirected.jpg, as "> DIR/redirected.jpg" would.
std::function<void()> stdout_to_file(const std::string& dir)
{
    // Holds its own copy of the path, because the function is called later, from the launch hook.
    // Since the hook creates redirected.jpg, the file appears among the entries of the rows that
    // use it even if the program writes nothing.
    return [dir] {
        const int file = open((dir + "/redirected.jpg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // After dup2, descriptor 1 refers to the open file itself, so what /proc/self/fd/1 and
        // /dev/fd/1 lead to is DIR/redirected.jpg. The second descriptor is then closed and the
        // program inherits only the standard one.
        if (file < 0 || dup2(file, STDOUT_FILENO) < 0)
            _exit(126);
        close(file);
    };
}

// Rows fill the fields by position. The fields from kept onwards have defaults, so a row stops at
// the last one it needs and writes {} for those it skips on the way; prepare and in_child may be
// empty too, and the test checks that before it calls them.
struct SafetyCase {
    const char* name;
    std::function<void(const std::string& dir)> prepare;  // more files, links, modes
    std::vector<std::string> args;                          // "DIR" replaced
    // Works in two steps: the test calls the outer function with the scratch directory, and the
    // function that returns becomes the launch hook. Only the inner one changes descriptors,
    // limits or the umask, so the test process keeps its own.
    std::function<std::function<void()>(const std::string& dir)> in_child;  // or empty
    // A run that ends normally has its exit status here and 0 in signal. The broken pipe and file
    // size rows have -1 here and SIGPIPE or SIGXFSZ there.
    int status;     // -1 when the run must end by a signal
    int signal;
    std::string err;                   // the whole of standard error, "DIR" replaced
    std::vector<std::string> entries;  // the directory afterwards, sorted
    // With "" the test asks only that standard output received nothing. It also suits a row whose
    // JPEG rightly differs from the plain conversion: LongestComment writes out.jpg, but with a
    // comment inside, so only the file's presence is checked.
    std::string jpeg_in;                          // the file that holds the JPEG, "-" for standard output, "" none
    // in.ppm need not be listed, since its bytes are compared in every row.
    std::map<std::string, std::string> kept = {};   // files and the bytes they must still hold
    std::map<std::string, mode_t> modes = {};       // permission bits afterwards
    std::map<std::string, std::string> links = {};  // symbolic links that must stay, with their text
    // Also makes the row run a different copy of the program. Because the switch of user comes
    // after in_child, that hook can still open files with the rights of the user who runs the
    // tests.
    bool unprivileged = false;  // run as nobody (for root), after in_child
};

// Standard output on DIR/name opened with flags, as "1<> DIR/name" (O_RDWR),
// ">> DIR/name" (O_WRONLY | O_APPEND) or "> DIR/name" (O_WRONLY | O_TRUNC)
// would open it; and standard input on DIR/in.ppm when asked.
std::function<std::function<void()>(const std::string&)> stdout_on(const std::string& name, int flags,
                                                                   bool input_too = false)
{
    // Two nested functions to fit SafetyCase::in_child: the outer receives the directory, the
    // inner opens the files at launch. Both copy what they need, as the arguments of stdout_on are
    // gone by then.
    return [name, flags, input_too](const std::string& dir) {
        return [dir, name, flags, input_too] {
            // The flags take effect here, before the program starts. With O_TRUNC the file is
            // already empty when the program looks at it, which is why
            // StandardOutputTruncatedTheTables expects t.txt to hold "". The O_RDWR rows leave the
            // contents alone, so they can demand that every byte survives.
            const int file = open((dir + "/" + name).c_str(), flags);
            if (file < 0 || dup2(file, STDOUT_FILENO) < 0)
                _exit(126);
            close(file);
            if (input_too) {
                // A separate open of in.ppm, so when standard output is on in.ppm too, the two
                // descriptors share the file but neither an open file description nor an offset.
                // Only the file's identity shows that they are the same.
                const int in = open((dir + "/in.ppm").c_str(), O_RDONLY);
                if (in < 0 || dup2(in, STDIN_FILENO) < 0)
                    _exit(126);
                close(in);
            }
        };
    };
}

// Adapts a hook that does not need the scratch directory to the type of SafetyCase::in_child by
// ignoring the path it is given.
std::function<std::function<void()>(const std::string&)> child(std::function<void()> hook)
{
    return [hook](const std::string&) { return hook; };
}

class OutputSafety : public testing::TestWithParam<SafetyCase> {};

// Sets up the directory, runs the program once as the row says, and checks the status, the
// messages and the directory's names. Only then does it convert in.ppm a second time, plainly, to
// learn which bytes the JPEG should have, and look for them where the row says they went.
TEST_P(OutputSafety, KeepsEveryFileAndTellsTheTruth)
{
    const SafetyCase& c = GetParam();
    TempDir scratch;
    // A reference into scratch, which therefore has to outlive every use of dir below.
    const std::string& dir = scratch.path();
    put_file(dir + "/in.ppm", kImage);
    // Comes after in.ppm is written, because the hard link rows link to that file and one row
    // takes away the directory's write permission, after which nothing more could be created by an
    // ordinary user.
    if (c.prepare)
        c.prepare(dir);

    std::vector<std::string> args;
    // Each argument is copied before the replacement, since the row itself is constant and the
    // path is known only now.
    for (const std::string& arg : c.args)
        args.push_back(in_dir(arg, dir));
    LaunchHooks hooks;
    // A run that blocks, for instance on a standard input that never ends, is reported through
    // result.hung instead of holding up the whole suite.
    hooks.deadline_seconds = 60;
    // Called here in the test process, only to build the hook; what the hook does happens at
    // launch.
    if (c.in_child)
        hooks.in_child = c.in_child(dir);
    if (c.unprivileged) {
        hooks.program = jfifenc_program_for_every_user();
        // Keeps the row's own hook in first before hooks.in_child is overwritten, then runs it
        // ahead of the switch to nobody. first may be empty, as it is in both rows that use this,
        // and calling an empty std::function would throw.
        hooks.in_child = [first = hooks.in_child] {
            if (first)
                first();
            run_unprivileged();
        };
    }
    const ProgramResult result = run_jfifenc(args, "", hooks);
    // Done before anything else touches the directory: an ordinary user could not remove the files
    // in it while it is 0555. It also means the mode of the directory itself cannot be checked
    // below.
    chmod(dir.c_str(), 0700);  // a row may have taken the write permission away

    EXPECT_FALSE(result.hung);
    // Each of these checks prints what the program wrote to standard error, as the message usually
    // tells why the status or signal is not the expected one.
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_EQ(result.signal, c.signal) << result.err;
    EXPECT_EQ(result.err, in_dir(c.err, dir));
    // An exact match of the sorted names. A temporary left behind shows up as an extra name, and
    // an output created in spite of a refusal does too.
    EXPECT_EQ(scratch.entries(), c.entries);

    // The expected bytes come from the program itself, so this test proves where the JPEG went and
    // that it is whole, not that its encoding is right. It works because options such as
    // --progress and --verbose leave the JPEG as it is.
    const std::string jpeg = run_jfifenc({dir + "/in.ppm"}).out;
    // Without this, two empty strings could compare equal below: contents_of gives "" for a
    // missing file, which would then pass as one that holds the JPEG.
    ASSERT_FALSE(jpeg.empty());
    // Compared whole, without printing a JPEG's bytes when they differ.
    if (c.jpeg_in == "-") {
        EXPECT_TRUE(result.out == jpeg) << result.out.size() << " bytes on standard output";
    } else {
        // Covers the refused runs as well as those that wrote a file: not even the start of a JPEG
        // may reach standard output. Where in_child put descriptor 1 on a file, the bytes would be
        // in that file instead, and the checks of files find them.
        EXPECT_EQ(result.out.size(), 0u);
        if (!c.jpeg_in.empty()) {
            EXPECT_TRUE(contents_of(dir + "/" + c.jpeg_in) == jpeg) << c.jpeg_in << " does not hold the JPEG";
        }
    }
    for (const auto& [name, contents] : c.kept)
        EXPECT_TRUE(contents_of(dir + "/" + name) == contents) << name << " has changed";
    // Also the main check of the rows that name in.ppm as the output: a message alone would not
    // show that the file was refused before it was opened for writing and emptied.
    EXPECT_TRUE(contents_of(dir + "/in.ppm") == kImage) << "the input has changed";
    for (const auto& [name, mode] : c.modes) {
        struct stat status {};
        ASSERT_EQ(stat((dir + "/" + name).c_str(), &status), 0) << name;
        // The mask drops the file type bits: a regular file of mode 0600 has st_mode 0100600,
        // which leaves 0600. It keeps the set-user-ID, set-group-ID and sticky bits, so gaining
        // one of those fails the row as well.
        EXPECT_EQ(status.st_mode & 07777, mode) << name << ": " << std::oct << (status.st_mode & 07777);
    }
    for (const auto& [name, text] : c.links) {
        // readlink adds no terminating NUL, so the buffer starts as zeros and its last byte is
        // never offered. On a name that is no longer a symbolic link readlink returns -1, and the
        // assertion below catches a link that was replaced by a regular file.
        char target[4096] = {};
        ASSERT_GT(readlink((dir + "/" + name).c_str(), target, sizeof target - 1), 0) << name;
        EXPECT_EQ(std::string(target), in_dir(text, dir)) << name;
    }
}

// Expected where nothing may be created: neither an output nor a temporary.
const std::vector<std::string> kInputOnly = {"in.ppm"};
const std::vector<std::string> kInputAndOut = {"in.ppm", "out.jpg"};

// Returns a prepare step that puts kOld under the name with the given mode. Rows that refuse the
// output list the same name with kOld in kept, so an attempt that emptied or partly wrote the file
// would show.
std::function<void(const std::string&)> old_file(const std::string& name, mode_t mode)
{
    return [name, mode](const std::string& dir) { put_file(dir + "/" + name, kOld, mode); };
}

std::function<void(const std::string&)> file_with(const std::string& name, const std::string& contents)
{
    return [name, contents](const std::string& dir) { put_file(dir + "/" + name, contents); };
}

// Gives in.ppm a second name for the same inode. The two paths have nothing in common as text, so
// the program must compare the files and not their names.
std::function<void(const std::string&)> hard_link(const std::string& name)
{
    return [name](const std::string& dir) { link((dir + "/in.ppm").c_str(), (dir + "/" + name).c_str()); };
}

std::function<void(const std::string&)> symbolic_link(const std::string& name, const std::string& target)
{
    return [name, target](const std::string& dir) {
        symlink(in_dir(target, dir).c_str(), (dir + "/" + name).c_str());
    };
}

// The rows use it on both sides of the limit. A JPEG marker segment has a 16-bit length that
// counts its own two bytes, so 65535 - 2 = 65533 bytes of text fit and 70000 do not.
std::string comment_of(size_t length)
{
    return "--comment=" + std::string(length, 'c');
}

// As an example of reading a row, PrivateFileStaysPrivate prepares out.jpg with mode 0600, gives
// two arguments and no child hook, expects status 0, no signal and no message, finds in.ppm and
// out.jpg afterwards with the JPEG in out.jpg, lists nothing under kept, and wants out.jpg still
// at 0600.
INSTANTIATE_TEST_SUITE_P(
    Rows, OutputSafety,
    testing::Values(
        // Closed standard descriptors: no file may take their numbers.
        SafetyCase{"StandardOutputClosed", {}, {"--output=DIR/out.jpg", "DIR/in.ppm"},
                   child([] { close_descriptor(STDOUT_FILENO); }), 0, 0, "", kInputAndOut, "out.jpg"},
        SafetyCase{"StandardOutputClosedAndNeeded", {}, {"DIR/in.ppm"},
                   child([] { close_descriptor(STDOUT_FILENO); }), 1, 0,
                   "jfifenc: cannot write standard output: Bad file descriptor\n", kInputOnly, ""},
        SafetyCase{"StandardErrorClosedWithProgress", {}, {"--progress", "--output=DIR/out.jpg", "DIR/in.ppm"},
                   child([] { close_descriptor(STDERR_FILENO); }), 0, 0, "", kInputAndOut, "out.jpg"},
        SafetyCase{"StandardErrorClosedWithVerbose", {}, {"--verbose", "--output=DIR/out.jpg", "DIR/in.ppm"},
                   child([] { close_descriptor(STDERR_FILENO); }), 0, 0, "", kInputAndOut, "out.jpg"},
        SafetyCase{"StandardInputClosed", {}, {"--output=DIR/out.jpg"},
                   child([] { close_descriptor(STDIN_FILENO); }), 1, 0,
                   "jfifenc: standard input: error reading the input: Bad file descriptor\n", kInputOnly, ""},

        // Replacing keeps what a redirection keeps.
        SafetyCase{"PrivateFileStaysPrivate", old_file("out.jpg", 0600), {"--output=DIR/out.jpg", "DIR/in.ppm"},
                   {}, 0, 0, "", kInputAndOut, "out.jpg", {}, {{"out.jpg", 0600}}},
        SafetyCase{"WideModeIsKept", old_file("out.jpg", 0666), {"--output=DIR/out.jpg", "DIR/in.ppm"},
                   child([] { umask(077); }), 0, 0, "", kInputAndOut, "out.jpg", {}, {{"out.jpg", 0666}}},
        SafetyCase{"ReadOnlyFileIsRefused",
                   [](const std::string& dir) {
                       // Only the file is read-only. The directory is opened to everyone on the
                       // next line, so a temporary could be made and renamed over out.jpg; the
                       // refusal has to come from respecting the file's own mode.
                       put_file(dir + "/out.jpg", kOld, 0444);
                       chmod(dir.c_str(), 0777);
                   },
                   {"--output=DIR/out.jpg", "DIR/in.ppm"}, {}, 1, 0,
                   "jfifenc: cannot write 'DIR/out.jpg': Permission denied\n", kInputAndOut, "",
                   {{"out.jpg", kOld}}, {{"out.jpg", 0444}}, {}, true},
        SafetyCase{"UnwritableDirectoryIsNotBypassed",
                   [](const std::string& dir) {
                       // The opposite of the row above: anyone may write the file, but no
                       // temporary can be made beside it. The program must say so and leave the
                       // old bytes, although writing in place would have worked.
                       put_file(dir + "/out.jpg", kOld, 0666);
                       // Has to follow put_file, which creates a name in the directory. Mode 0555
                       // still lets in.ppm be found and read.
                       chmod(dir.c_str(), 0555);
                   },
                   {"--output=DIR/out.jpg", "DIR/in.ppm"}, {}, 1, 0,
                   "jfifenc: cannot replace 'DIR/out.jpg' safely: no temporary file can be made in 'DIR' "
                   "(Permission denied); a redirection (> DIR/out.jpg) would write it in place\n",
                   kInputAndOut, "", {{"out.jpg", kOld}}, {}, {}, true},
        SafetyCase{"LinkIsWrittenThrough",
                   [](const std::string& dir) {
                       // Mode 0640 is checked on the target afterwards, so writing through the
                       // link must keep the permissions of the file it leads to, as for a file
                       // named directly.
                       put_file(dir + "/target.jpg", kOld, 0640);
                       symlink((dir + "/target.jpg").c_str(), (dir + "/link.jpg").c_str());
                   },
                   {"--output=DIR/link.jpg", "DIR/in.ppm"}, {}, 0, 0, "", {"in.ppm", "link.jpg", "target.jpg"},
                   "target.jpg", {}, {{"target.jpg", 0640}}, {{"link.jpg", "DIR/target.jpg"}}},
        SafetyCase{"DanglingLinkCreatesItsTarget", symbolic_link("link.jpg", "new.jpg"),
                   {"--output=DIR/link.jpg", "DIR/in.ppm"}, {}, 0, 0, "", {"in.ppm", "link.jpg", "new.jpg"},
                   "new.jpg", {}, {}, {{"link.jpg", "new.jpg"}}},
        SafetyCase{"HardLinkedFileIsReplacedAlone",
                   [](const std::string& dir) {
                       // keep.jpg and out.jpg are one inode here. Writing out.jpg in place would
                       // change both; keep.jpg still holding kOld shows that out.jpg became a new
                       // file.
                       put_file(dir + "/keep.jpg", kOld);
                       link((dir + "/keep.jpg").c_str(), (dir + "/out.jpg").c_str());
                   },
                   {"--output=DIR/out.jpg", "DIR/in.ppm"}, {}, 0, 0, "", {"in.ppm", "keep.jpg", "out.jpg"},
                   "out.jpg", {{"keep.jpg", kOld}}},
        SafetyCase{"LongestNameFits", {}, {"--output=DIR/" + kName255, "DIR/in.ppm"}, {}, 0, 0, "",
                   {"in.ppm", kName255}, kName255},

        // A descriptor's name is written in place, never renamed over.
        SafetyCase{"ProcDescriptorToAFile", {}, {"--output=/proc/self/fd/1", "DIR/in.ppm"}, stdout_to_file, 0, 0,
                   "", {"in.ppm", "redirected.jpg"}, "redirected.jpg"},
        SafetyCase{"DevDescriptorToAFile", {}, {"--output=/dev/fd/1", "DIR/in.ppm"}, stdout_to_file, 0, 0, "",
                   {"in.ppm", "redirected.jpg"}, "redirected.jpg"},
        SafetyCase{"ProcDescriptorToAPipe", {}, {"--output=/proc/self/fd/1", "DIR/in.ppm"}, {}, 0, 0, "",
                   kInputOnly, "-"},
        SafetyCase{"DevDescriptorToAPipe", {}, {"--output=/dev/fd/1", "DIR/in.ppm"}, {}, 0, 0, "", kInputOnly,
                   "-"},

        // The input is never the output.
        SafetyCase{"InputByName", {}, {"--output=DIR/in.ppm", "DIR/in.ppm"}, {}, 1, 0,
                   "jfifenc: 'DIR/in.ppm' is both the input image and the output\n", kInputOnly, ""},
        SafetyCase{"InputByHardLink", hard_link("same.ppm"), {"--output=DIR/same.ppm", "DIR/in.ppm"}, {}, 1, 0,
                   "jfifenc: 'DIR/in.ppm' is both the input image and the output (as 'DIR/same.ppm')\n",
                   {"in.ppm", "same.ppm"}, "", {{"same.ppm", kImage}}},
        SafetyCase{"InputBySymbolicLink", symbolic_link("link.ppm", "in.ppm"), {"--output=DIR/link.ppm", "DIR/in.ppm"},
                   {}, 1, 0, "jfifenc: 'DIR/in.ppm' is both the input image and the output (as 'DIR/link.ppm')\n",
                   {"in.ppm", "link.ppm"}, "", {}, {}, {{"link.ppm", "in.ppm"}}},
        SafetyCase{"InputOnStandardInput", {}, {"--output=DIR/in.ppm"},
                   [](const std::string& dir) {
                       // stdout_on does not fit this row, as it would move standard output as
                       // well. Here the input comes only through descriptor 0 and the output only
                       // by name, so the clash is between a descriptor and a path.
                       return [dir] {
                           const int in = open((dir + "/in.ppm").c_str(), O_RDONLY);
                           dup2(in, STDIN_FILENO);
                       };
                   },
                   1, 0, "jfifenc: standard input is both the input image and the output (as 'DIR/in.ppm')\n",
                   kInputOnly, ""},
        SafetyCase{"QuantizationTables", old_file("t.txt", 0644), {"--qtables=DIR/t.txt", "--output=DIR/t.txt", "DIR/in.ppm"},
                   {}, 1, 0, "jfifenc: 'DIR/t.txt' is both the quantization table file and the output\n",
                   {"in.ppm", "t.txt"}, "", {{"t.txt", kOld}}},
        SafetyCase{"ScanScript", old_file("s.txt", 0644), {"--scans=DIR/s.txt", "--output=DIR/s.txt", "DIR/in.ppm"},
                   {}, 1, 0, "jfifenc: 'DIR/s.txt' is both the scan script and the output\n",
                   {"in.ppm", "s.txt"}, "", {{"s.txt", kOld}}},
        SafetyCase{"ExifFile", old_file("e.bin", 0644), {"--exif=DIR/e.bin", "--output=DIR/e.bin", "DIR/in.ppm"},
                   {}, 1, 0, "jfifenc: 'DIR/e.bin' is both the Exif header file and the output\n",
                   {"e.bin", "in.ppm"}, "", {{"e.bin", kOld}}},
        SafetyCase{"IccProfile", old_file("p.icc", 0644), {"--icc=DIR/p.icc", "--output=DIR/p.icc", "DIR/in.ppm"},
                   {}, 1, 0, "jfifenc: 'DIR/p.icc' is both the ICC profile and the output\n",
                   {"in.ppm", "p.icc"}, "", {{"p.icc", kOld}}},
        SafetyCase{"XmpFile", old_file("x.xmp", 0644), {"--xmp=DIR/x.xmp", "--output=DIR/x.xmp", "DIR/in.ppm"},
                   {}, 1, 0, "jfifenc: 'DIR/x.xmp' is both the XMP file and the output\n",
                   {"in.ppm", "x.xmp"}, "", {{"x.xmp", kOld}}},
        SafetyCase{"MetadataFile", old_file("c.jpg", 0644), {"--metadata=DIR/c.jpg", "--output=DIR/c.jpg", "DIR/in.ppm"},
                   {}, 1, 0, "jfifenc: 'DIR/c.jpg' is both the metadata file and the output\n",
                   {"c.jpg", "in.ppm"}, "", {{"c.jpg", kOld}}},

        // Standard output on a regular file is checked as --output is.
        SafetyCase{"StandardOutputOnTheInput", {}, {"DIR/in.ppm"}, stdout_on("in.ppm", O_RDWR), 1, 0,
                   "jfifenc: 'DIR/in.ppm' is both the input image and the output (as standard output)\n",
                   kInputOnly, ""},
        SafetyCase{"StandardOutputAndInputOnTheInput", {}, {}, stdout_on("in.ppm", O_RDWR, true), 1, 0,
                   "jfifenc: standard input is both the input image and the output (as standard output)\n",
                   kInputOnly, ""},
        SafetyCase{"StandardOutputAppendedToTheMetadataFile", old_file("c.jpg", 0644),
                   {"--metadata=DIR/c.jpg", "DIR/in.ppm"}, stdout_on("c.jpg", O_WRONLY | O_APPEND), 1, 0,
                   "jfifenc: 'DIR/c.jpg' is both the metadata file and the output (as standard output)\n",
                   {"c.jpg", "in.ppm"}, "", {{"c.jpg", kOld}}},
        // "> t.txt" empties the tables before the run: they read as none.
        SafetyCase{"StandardOutputTruncatedTheTables", old_file("t.txt", 0644), {"--qtables=DIR/t.txt", "DIR/in.ppm"},
                   stdout_on("t.txt", O_WRONLY | O_TRUNC), 1, 0,
                   "jfifenc: 'DIR/t.txt' is both the quantization table file and the output (as standard output)\n",
                   {"in.ppm", "t.txt"}, "", {{"t.txt", ""}}},
        SafetyCase{"StandardOutputOnALinkedScanScript",
                   [](const std::string& dir) {
                       put_file(dir + "/s.txt", kOld);
                       symlink("s.txt", (dir + "/link").c_str());
                   },
                   {"--scans=DIR/link", "DIR/in.ppm"}, stdout_on("s.txt", O_RDWR), 1, 0,
                   "jfifenc: 'DIR/link' is both the scan script and the output (as standard output)\n",
                   {"in.ppm", "link", "s.txt"}, "", {{"s.txt", kOld}}},
        SafetyCase{"DescriptorNameOfStandardOutputOnTheInput", {}, {"--output=/dev/fd/1", "DIR/in.ppm"},
                   stdout_on("in.ppm", O_RDWR), 1, 0,
                   "jfifenc: 'DIR/in.ppm' is both the input image and the output (as '/dev/fd/1')\n", kInputOnly,
                   ""},
        SafetyCase{"StandardOutputOnAnotherFile", old_file("out.jpg", 0644), {"DIR/in.ppm"},
                   stdout_on("out.jpg", O_RDWR), 0, 0, "", kInputAndOut, "out.jpg"},

        // A batch's --log=- is standard output: checked as a JPEG there is,
        // before a folder is made.
        SafetyCase{"LogOnStandardOutputOnTheTables", old_file("t.txt", 0644),
                   {"--outdir=DIR/o", "--qtables=DIR/t.txt", "--log=-", "DIR/in.ppm"}, stdout_on("t.txt", O_RDWR), 1,
                   0, "jfifenc: 'DIR/t.txt' is both the quantization table file and the log (as standard output)\n",
                   {"in.ppm", "t.txt"}, "", {{"t.txt", kOld}}},
        SafetyCase{"LogOnStandardOutputOnTheList",
                   [](const std::string& dir) { put_file(dir + "/list", dir + "/in.ppm" + std::string(1, '\0')); },
                   {"--outdir=DIR/o", "--files0-from=DIR/list", "--log=-"}, stdout_on("list", O_RDWR), 1, 0,
                   "jfifenc: 'DIR/list' is both the list of files and the log (as standard output)\n",
                   {"in.ppm", "list"}, ""},
        SafetyCase{"LogOnStandardOutputOnTheExifFile", old_file("e.bin", 0644),
                   {"--outdir=DIR/o", "--exif=DIR/e.bin", "--log=-", "DIR/in.ppm"}, stdout_on("e.bin", O_RDWR), 1, 0,
                   "jfifenc: 'DIR/e.bin' is both the Exif header file and the log (as standard output)\n",
                   {"e.bin", "in.ppm"}, "", {{"e.bin", kOld}}},
        SafetyCase{"LogOnStandardOutputOnTheMetadataFile", old_file("c.jpg", 0644),
                   {"--outdir=DIR/o", "--metadata=DIR/c.jpg", "--log=-", "DIR/in.ppm"}, stdout_on("c.jpg", O_RDWR), 1,
                   0, "jfifenc: 'DIR/c.jpg' is both the metadata file and the log (as standard output)\n",
                   {"c.jpg", "in.ppm"}, "", {{"c.jpg", kOld}}},
        SafetyCase{"LogOnStandardOutputOnTheImage", {}, {"--outdir=DIR/o", "--log=-", "DIR/in.ppm"},
                   stdout_on("in.ppm", O_RDWR), 1, 0,
                   "jfifenc: 'DIR/in.ppm' is both an input image and the log; nothing was converted\n", kInputOnly,
                   ""},
        SafetyCase{"LogOnStandardOutputOnAnotherFile", old_file("log", 0644), {"--outdir=DIR", "--log=-", "DIR/in.ppm"},
                   stdout_on("log", O_RDWR), 0, 0, "", {"in.jpg", "in.ppm", "log"}, "in.jpg"},

        // --output by any spelling never replaces an image: -o once was
        // short for --optimize, and a script written then names its input.
        SafetyCase{"ShortOptionOverAnImage", file_with("photo.pgm", kPgm), {"-o", "DIR/photo.pgm"},
                   stdout_on("redirected.jpg", O_WRONLY | O_CREAT, true), 1, 0,
                   "jfifenc: refusing to replace 'DIR/photo.pgm', a PGM image, with a JPEG: -o is --output; "
                   "write --optimize in full for optimized Huffman tables\n",
                   {"in.ppm", "photo.pgm", "redirected.jpg"}, "", {{"photo.pgm", kPgm}, {"redirected.jpg", ""}}},
        SafetyCase{"OldOptimizeSpellingNamesTheInput", {}, {"-o", "DIR/in.ppm"}, {}, 1, 0,
                   "jfifenc: refusing to replace 'DIR/in.ppm', a PPM image, with a JPEG: -o is --output; "
                   "write --optimize in full for optimized Huffman tables\n",
                   kInputOnly, ""},
        SafetyCase{"OutfileOverAPam", file_with("badge.pam", kPam), {"-outfile", "DIR/badge.pam", "DIR/in.ppm"}, {},
                   1, 0,
                   "jfifenc: refusing to replace 'DIR/badge.pam', a PAM image, with a JPEG: -o is --output; "
                   "write --optimize in full for optimized Huffman tables\n",
                   {"badge.pam", "in.ppm"}, "", {{"badge.pam", kPam}}},
        SafetyCase{"ShortenedOutputOverAPlainBitmap", file_with("mark.jpg", "P1\n2 1\n0 1\n"),
                   {"--out=DIR/mark.jpg", "DIR/in.ppm"}, {}, 1, 0,
                   "jfifenc: refusing to replace 'DIR/mark.jpg', a PBM image, with a JPEG: -o is --output; "
                   "write --optimize in full for optimized Huffman tables\n",
                   {"in.ppm", "mark.jpg"}, "", {{"mark.jpg", "P1\n2 1\n0 1\n"}}},
        SafetyCase{"OutputInFullThroughALink",
                   [](const std::string& dir) {
                       // old.ppm has the same bytes as in.ppm but is a separate file, so the rule
                       // that the input is not the output does not apply. The refusal must come
                       // from looking at what the link leads to.
                       put_file(dir + "/old.ppm", kImage);
                       symlink("old.ppm", (dir + "/link.jpg").c_str());
                   },
                   {"--output=DIR/link.jpg", "DIR/in.ppm"}, {}, 1, 0,
                   "jfifenc: refusing to replace 'DIR/link.jpg', a PPM image, with a JPEG: -o is --output; "
                   "write --optimize in full for optimized Huffman tables\n",
                   {"in.ppm", "link.jpg", "old.ppm"}, "", {{"old.ppm", kImage}}, {}, {{"link.jpg", "old.ppm"}}},
        SafetyCase{"OtherFileStartingWithP", file_with("notes.jpg", "P8 is no image\n"),
                   {"-o", "DIR/notes.jpg", "DIR/in.ppm"}, {}, 0, 0, "", {"in.ppm", "notes.jpg"}, "notes.jpg"},

        // Signals the run itself brings on remove the temporary too.
        SafetyCase{"BrokenPipeOnStandardError", {}, {"--progress", "--output=DIR/out.jpg", "DIR/in.ppm"},
                   child([] {
                       // Builds a standard error that nobody reads, so that the first progress
                       // report fails while the output is not yet complete.
                       int ends[2];
                       if (pipe(ends) != 0 || dup2(ends[1], STDERR_FILENO) < 0)
                           _exit(126);
                       // This was the only reading end. If it stayed open, the reports would
                       // simply collect in the pipe and no signal would come.
                       close(ends[0]);
                       close(ends[1]);
                       // An ignored signal stays ignored across exec, and writes would then fail
                       // with EPIPE instead. The default action is what ends the run with SIGPIPE,
                       // as the row expects.
                       signal(SIGPIPE, SIG_DFL);
                   }),
                   -1, SIGPIPE, "", kInputOnly, ""},
        SafetyCase{"FileSizeLimit", old_file("out.jpg", 0644), {"--output=DIR/out.jpg", "DIR/in.ppm"},
                   child([] {
                       // The JPEG is far larger than 4096 bytes, so the limit is hit while it is
                       // being written. The kernel then sends SIGXFSZ, which ends the run by
                       // default; out.jpg must still hold kOld and no partial file may remain. The
                       // limit is inherited across exec, so it can be set here.
                       const rlimit limit{4096, 4096};
                       setrlimit(RLIMIT_FSIZE, &limit);
                   }),
                   -1, SIGXFSZ, "", kInputAndOut, "", {{"out.jpg", kOld}}},

        // Messages name what they are about, and nothing is left half-done.
        SafetyCase{"WiderThanJpeg", file_with("wide.pgm", "P5\n70000 1\n255\n" + std::string(70000, 'x')),
                   {"--output=DIR/out.jpg", "DIR/wide.pgm"}, {}, 1, 0, "jfifenc: DIR/wide.pgm: width 70000 is above the JPEG limit of 65500\n",
                   {"in.ppm", "wide.pgm"}, ""},
        SafetyCase{"TallerThanJpeg", file_with("tall.pgm", "P5\n1 65501\n255\n" + std::string(65501, 'x')),
                   {"--output=DIR/out.jpg", "DIR/tall.pgm"}, {}, 1, 0, "jfifenc: DIR/tall.pgm: height 65501 is above the JPEG limit of 65500\n",
                   {"in.ppm", "tall.pgm"}, ""},
        SafetyCase{"CommentTooLong", {}, {comment_of(70000), "--output=DIR/out.jpg", "DIR/in.ppm"}, {}, 1, 0,
                   "jfifenc: --comment text of 70000 bytes is longer than a comment marker holds (65533 bytes)\n",
                   kInputOnly, ""},
        SafetyCase{"LongestComment", {}, {comment_of(65533), "--output=DIR/out.jpg", "DIR/in.ppm"}, {}, 0, 0, "",
                   kInputAndOut, ""},
        SafetyCase{"ScanScriptLibjpegRefuses", file_with("bad.scans", "0 1 2;\n0 1 7;\n"),
                   {"--scans=DIR/bad.scans", "--output=DIR/out.jpg", "DIR/in.ppm"}, {}, 1, 0, "jfifenc: DIR/bad.scans: Invalid scan script at entry 2\n", {"bad.scans", "in.ppm"}, ""},
        SafetyCase{"ControlCharactersInANameAreEscaped", {}, {"--output=DIR/out.jpg", "DIR/a\nb\x01.ppm"}, {}, 1, 0,
                   "jfifenc: cannot open 'DIR/a\\nb\\x01.ppm': No such file or directory\n", kInputOnly, ""},
        SafetyCase{"ControlCharactersInAScriptName", {}, {"--scans=DIR/s\ncript", "--output=DIR/out.jpg", "DIR/in.ppm"},
                   {}, 2, 0,
                   "jfifenc: Can't open scan definition file DIR/s\\ncript\n"
                   "jfifenc: Error in scan script 'DIR/s\\ncript'.\n",
                   kInputAndOut, "out.jpg"}),
    case_names::by_name);

}  // namespace output_safety
