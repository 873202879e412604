// Several images in one run: each JPEG the bytes a run of its own writes,
// beside its image or in --outdir; the failed ones named, counted and absent,
// the others converted; the same standard error whatever --jobs says; what
// would lose a file refused before anything is written; nothing left behind
// by a signal.
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/fifo_feeder.h"
#include "support/metadata_builder.h"
#include "support/pnm_builder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace batch_e2e {

using case_names::PrintTo;

std::string describe(const ProgramResult& result)
{
    std::ostringstream text;
    text << "exit status " << result.exit_status << ", signal " << result.signal << ", stderr:\n" << result.err;
    return text.str();
}

// A folder as users have them: good images of every kind, names with a
// space and a line feed, one image cut short half-way and one whose header
// is not PNM.
struct Folder {
    TempDir dir;
    std::vector<std::string> good;  // names in the folder
    std::vector<std::string> all;   // in the order given to the program

    Folder()
    {
        const std::vector<std::pair<std::string, std::string>> images = {
            {"colour.ppm", to_pnm(patterned_image(40, 24, 3, 255), '6')},
            {"grey.PGM", to_pnm(patterned_image(17, 9, 1, 1023), '5')},
            {"cut.ppm", to_pnm(patterned_image(64, 64, 3, 255), '6').substr(0, 6000)},
            {"with space.pnm", to_pnm(patterned_image(9, 30, 3, 65535), '3')},
            {"bad.pgm", "P8\n2 2\n255\n...."},
            {"new\nline", to_pnm(patterned_image(33, 8, 1, 1), '4')},
        };
        for (const auto& [name, bytes] : images) {
            put_file_contents(dir.file(name), bytes);
            all.push_back(name);
            if (name != "cut.ppm" && name != "bad.pgm")
                good.push_back(name);
        }
    }
};

const char* const kExpectedErrors =
    "jfifenc: DIR/cut.ppm: premature end of file in row 31\n"
    "jfifenc: DIR/bad.pgm: bad magic number 'P8': not a PBM, PGM, PPM or PAM file\n"
    "jfifenc: 2 of 6 images failed\n";

std::string in_dir(std::string text, const std::string& dir)
{
    for (size_t at; (at = text.find("DIR")) != std::string::npos;)
        text.replace(at, 3, dir);
    return text;
}

std::string jpeg_of(const std::string& name)
{
    for (const char* ending : {".ppm", ".PGM", ".pnm"})
        if (name.ends_with(ending))
            return name.substr(0, name.size() - 4) + ".jpg";
    return name + ".jpg";
}

enum class NamedBy { arguments, list_file, list_on_standard_input };

struct FolderCase {
    const char* name;
    NamedBy named_by;
    bool outdir;
    const char* jobs;
};

class BatchFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(BatchFolder, ConvertsTheGoodNamesTheBadAndCountsThem)
{
    const FolderCase& c = GetParam();
    Folder folder;
    TempDir out;
    const std::string& dir = folder.dir.path();
    std::vector<std::string> args = {std::string("--jobs=") + c.jobs};
    if (c.outdir)
        args.push_back("--outdir=" + out.path());
    std::string list;
    for (const std::string& name : folder.all)
        list += folder.dir.file(name) + '\0';
    std::string standard_input;
    TempDir lists;
    switch (c.named_by) {
    case NamedBy::arguments:
        for (const std::string& name : folder.all)
            args.push_back(folder.dir.file(name));
        break;
    case NamedBy::list_file:
        put_file_contents(lists.file("names"), list);
        args.push_back("--files0-from=" + lists.file("names"));
        break;
    case NamedBy::list_on_standard_input:
        standard_input = list;
        args.push_back("--files0-from=-");
        break;
    }
    const std::vector<std::string> before = folder.dir.entries();

    const ProgramResult result = run_jfifenc(args, standard_input);

    EXPECT_EQ(result.exit_status, 1) << describe(result);
    EXPECT_EQ(result.err, in_dir(kExpectedErrors, dir));
    EXPECT_EQ(result.out, "");
    std::vector<std::string> expected_here = before;
    std::vector<std::string> expected_out;
    for (const std::string& name : folder.good) {
        const ProgramResult alone = run_jfifenc({folder.dir.file(name)});
        ASSERT_EQ(alone.exit_status, 0) << name << ": " << alone.err;
        const std::string written = (c.outdir ? out : folder.dir).file(jpeg_of(name));
        EXPECT_EQ(file_contents(written), alone.out) << written;
        (c.outdir ? expected_out : expected_here).push_back(jpeg_of(name));
    }
    std::sort(expected_here.begin(), expected_here.end());
    std::sort(expected_out.begin(), expected_out.end());
    EXPECT_EQ(folder.dir.entries(), expected_here);  // no JPEG of a failed image, no temporary
    EXPECT_EQ(out.entries(), expected_out);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BatchFolder,
    testing::Values(FolderCase{"Arguments", NamedBy::arguments, false, "2"},
                    FolderCase{"ArgumentsOneJob", NamedBy::arguments, false, "1"},
                    FolderCase{"ArgumentsIntoOutdir", NamedBy::arguments, true, "4"},
                    FolderCase{"ListFile", NamedBy::list_file, false, "3"},
                    FolderCase{"ListOnStandardInputIntoOutdir", NamedBy::list_on_standard_input, true, "2"}),
    case_names::by_name);

// The messages of each image come whole and in the order given, so the run
// says the same thing whatever the number of jobs.
TEST(BatchJobs, StandardErrorIsTheSameWhateverTheJobs)
{
    Folder folder;
    std::vector<std::string> images;
    for (int copy = 0; copy < 3; ++copy)
        for (const std::string& name : folder.all) {
            const std::string copied = folder.dir.file(std::to_string(copy) + "-" + name);
            put_file_contents(copied, file_contents(folder.dir.file(name)));
            images.push_back(copied);
        }
    std::vector<std::string> first;
    for (const char* jobs : {"--jobs=1", "--jobs=4", "--jobs=2", "--jobs=13"}) {
        // Each run after the first replaces the JPEGs of the one before.
        std::vector<std::string> args = {jobs, "--overwrite", "--verbose", "--progress", "--scans=/nonexistent/scans"};
        args.insert(args.end(), images.begin(), images.end());
        const ProgramResult result = run_jfifenc(args);
        EXPECT_EQ(result.exit_status, 1) << jobs << ": " << describe(result);
        std::vector<std::string> lines = lines_of(result.err);
        EXPECT_EQ(lines.back(), "jfifenc: 6 of 18 images failed") << jobs;
        // The summary before it tells the time taken, which differs from run to run.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(lines[lines.size() - 2].starts_with("jfifenc: images: 12 converted, 0 skipped, 6 failed; bytes: "))
            << lines[lines.size() - 2];
        lines.erase(lines.end() - 2);
        if (first.empty())
            first = lines;
        else
            EXPECT_EQ(lines, first) << jobs;
    }
    // Each image's lines, then the count of images done.
    ASSERT_GT(first.size(), 6u);
    EXPECT_EQ(first[0], "jfifenc: " + folder.dir.file("0-colour.ppm") + ": Input file has format P6.");
    EXPECT_NE(std::find(first.begin(), first.end(), "jfifenc: 18/18"), first.end());
}

// Warnings without failures end with status 2 and no count line.
TEST(BatchJobs, WarningsGiveStatusTwo)
{
    Folder folder;
    const ProgramResult result =
        run_jfifenc({"--scans=/nonexistent/scans", folder.dir.file("colour.ppm"), folder.dir.file("grey.PGM")});
    EXPECT_EQ(result.exit_status, 2) << describe(result);
    // Each line names its image (a run of one image alone prints them bare).
    const std::string colour = "jfifenc: " + folder.dir.file("colour.ppm") + ": ";
    const std::string grey = "jfifenc: " + folder.dir.file("grey.PGM") + ": ";
    EXPECT_EQ(result.err, colour + "Can't open scan definition file /nonexistent/scans\n" + colour +
                              "Error in scan script '/nonexistent/scans'.\n" + grey +
                              "Can't open scan definition file /nonexistent/scans\n" + grey +
                              "Error in scan script '/nonexistent/scans'.\n");
}

// Refused before anything is converted: the folder is as it was.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;  // "DIR/" names the scratch folder
    std::string message;
    std::vector<std::pair<std::string, std::string>> links = {};  // more symbolic links: name, text ("DIR" replaced)
    std::vector<std::pair<std::string, std::string>> files = {};  // more files: name, bytes ("DIR" replaced)
};

class BatchRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(BatchRefusal, WritesNothing)
{
    const RefusalCase& c = GetParam();
    TempDir dir;
    const std::string image = to_pnm(patterned_image(8, 8, 3, 255), '6');
    for (const char* name : {"a.ppm", "A.PPM", "b.ppm", "d", "t.txt"})
        put_file_contents(dir.file(name), image);
    put_file_contents(dir.file("d.jpg"), image);
    put_file_contents(dir.file("list"), std::string("a.ppm\0\0b.ppm\0", 13));
    put_file_contents(dir.file("dash"), "-");
    ASSERT_EQ(symlink("d.jpg", dir.file("c.ppm").c_str()), 0);
    ASSERT_EQ(symlink("t.txt", dir.file("t.jpg").c_str()), 0);
    for (const auto& [name, text] : c.links)
        ASSERT_EQ(symlink(in_dir(text, dir.path()).c_str(), dir.file(name).c_str()), 0) << name;
    for (const auto& [name, bytes] : c.files)
        put_file_contents(dir.file(name), in_dir(bytes, dir.path()));
    std::map<std::string, std::string> contents;
    for (const std::string& name : dir.entries())
        contents[name] = file_contents(dir.file(name));
    const std::vector<std::string> before = dir.entries();
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(in_dir(arg, dir.path()));

    const ProgramResult result = run_jfifenc(args);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jfifenc: " + in_dir(c.message, dir.path()) + "\n");
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(file_contents(dir.file("d.jpg")), image);
    for (const auto& [name, bytes] : contents)
        EXPECT_TRUE(file_contents(dir.file(name)) == bytes) << name << " has changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRefusal,
    testing::Values(
        RefusalCase{"JpegNamedSecondOfTwo", {"DIR/a.ppm", "DIR/x.jpg"},
                    "to write the JPEG to 'DIR/x.jpg', use --output=DIR/x.jpg or > DIR/x.jpg\n"
                    "jfifenc: 'DIR/x.jpg' names a JPEG, not an image to convert; nothing was converted"},
        RefusalCase{"JpegNamedArgument", {"DIR/a.ppm", "DIR/b.ppm", "DIR/x.jpg"},
                    "'DIR/x.jpg' names a JPEG, not an image to convert; nothing was converted (name a folder to "
                    "convert only the images in it)"},
        RefusalCase{"JpegNamedFirst", {"DIR/d.jpg", "DIR/b.ppm"},
                    "'DIR/d.jpg' names a JPEG, not an image to convert; nothing was converted (name a folder to "
                    "convert only the images in it)"},
        RefusalCase{"SameImageTwice", {"DIR/a.ppm", "DIR/b.ppm", "DIR/./a.ppm"},
                    "'DIR/a.ppm' and 'DIR/./a.ppm' would both be written to 'DIR/./a.jpg'; nothing was converted"},
        RefusalCase{"SameOutputOtherEnding", {"DIR/a.ppm", "DIR/b.ppm", "DIR/a.PGM"},
                    "'DIR/a.ppm' and 'DIR/a.PGM' would both be written to 'DIR/a.jpg'; nothing was converted"},
        RefusalCase{"SameOutputInOutdir", {"--outdir=DIR", "DIR/a.ppm", "/nonexistent/a.pnm"},
                    "'DIR/a.ppm' and '/nonexistent/a.pnm' would both be written to 'DIR/a.jpg'; nothing was "
                    "converted"},
        RefusalCase{"OutputIsAnotherImage", {"DIR/c.ppm", "DIR/d"},
                    "'DIR/c.ppm' is both an input image and the output of 'DIR/d'; nothing was converted"},
        RefusalCase{"OutputIsAParameterFile", {"--qtables=DIR/t.txt", "DIR/t", "DIR/b.ppm"},
                    "'DIR/t.txt' is both the quantization table file and the output (as 'DIR/t.jpg')"},
        RefusalCase{"OutdirUnderAFile", {"--outdir=DIR/a.ppm/none", "DIR/b.ppm"},
                    "--outdir 'DIR/a.ppm/none': Not a directory"},
        RefusalCase{"OutdirIsAFile", {"--outdir=DIR/a.ppm", "DIR/b.ppm"}, "--outdir 'DIR/a.ppm': Not a directory"},
        RefusalCase{"EmptyNameInList", {"--files0-from=DIR/list"},
                    "the list of files in 'DIR/list' holds an empty name (entry 2)"},
        RefusalCase{"EmptyList", {"--files0-from=/dev/null"}, "the list of files in '/dev/null' names no file"},
        RefusalCase{"StandardInputInList", {"--files0-from=DIR/dash"},
                    "standard input ('-') cannot be one of several images"},
        // Where a JPEG really lands: a link is followed as --output follows it.
        RefusalCase{"OutputLinkedToTheNext", {"DIR/a.ppm", "DIR/b.ppm"},
                    "'DIR/a.ppm' and 'DIR/b.ppm' would both be written to 'DIR/b.jpg'; nothing was converted",
                    {{"a.jpg", "b.jpg"}}},
        RefusalCase{"OutputLinkedToTheFirst", {"DIR/a.ppm", "DIR/b.ppm"},
                    "'DIR/a.ppm' and 'DIR/b.ppm' would both be written to 'DIR/a.jpg'; nothing was converted",
                    {{"b.jpg", "DIR/a.jpg"}}},
        RefusalCase{"OutputLinkedInOutdirTwoJobs", {"--jobs=2", "--outdir=DIR", "/nonexistent/a.pgm", "DIR/b.ppm"},
                    "'/nonexistent/a.pgm' and 'DIR/b.ppm' would both be written to 'DIR/b.jpg'; nothing was "
                    "converted",
                    {{"a.jpg", "./b.jpg"}}},
        RefusalCase{"BothLinkedToANewFile", {"DIR/a.ppm", "DIR/b.ppm"},
                    "'DIR/a.ppm' and 'DIR/b.ppm' would both be written to 'DIR/new.jpg'; nothing was converted",
                    {{"a.jpg", "new.jpg"}, {"b.jpg", "DIR/new.jpg"}}},
        RefusalCase{"LinkedThroughALink", {"DIR/a.ppm", "DIR/b.ppm"},
                    "'DIR/a.ppm' and 'DIR/b.ppm' would both be written to 'DIR/b.jpg'; nothing was converted",
                    {{"a.jpg", "hop"}, {"hop", "b.jpg"}}},
        // A file already where a JPEG goes: replaced only when told, never
        // when it holds an image, be it through a link.
        RefusalCase{"JpegLinkedToAnImage", {"DIR/a.ppm", "DIR/b.ppm"},
                    "refusing to replace 'DIR/a.jpg', a PPM image, with the JPEG of 'DIR/a.ppm'; nothing was "
                    "converted",
                    {{"a.jpg", "d"}}},
        RefusalCase{"JpegLinkedToAnImageOverwrite", {"--overwrite", "DIR/a.ppm", "DIR/b.ppm"},
                    "refusing to replace 'DIR/a.jpg', a PPM image, with the JPEG of 'DIR/a.ppm'; nothing was "
                    "converted",
                    {{"a.jpg", "d"}}},
        RefusalCase{"PgmWhereTheJpegGoesOverwrite", {"--overwrite", "DIR/a.ppm", "DIR/b.ppm"},
                    "refusing to replace 'DIR/b.jpg', a PGM image, with the JPEG of 'DIR/b.ppm'; nothing was "
                    "converted",
                    {},
                    {{"b.jpg", "P5\n1 1\n255\n\x80"}}},
        RefusalCase{"FilesAlreadyThere", {"DIR/a.ppm", "DIR/A.PPM", "DIR/b.ppm", "DIR/t.txt"},
                    "'DIR/a.jpg', 'DIR/A.jpg', 'DIR/b.jpg' and 1 more are already there; nothing was converted "
                    "(--update replaces a JPEG this program wrote that is older than its image, --overwrite "
                    "replaces any file)",
                    {},
                    {{"a.jpg", "1"}, {"A.jpg", "2"}, {"b.jpg", "3"}, {"t.txt.jpg", "4"}}},
        RefusalCase{"TwoFilesAlreadyThereUpdate", {"--update", "DIR/a.ppm", "DIR/b.ppm"},
                    "'DIR/a.jpg' and 'DIR/b.jpg' are already there and not JPEGs this program wrote, the only kind "
                    "--update replaces; nothing was converted (--overwrite replaces any file)",
                    {},
                    {{"a.jpg", "1"}, {"b.jpg", "\xFF\xD8\xFF\xE1"}}},
        // The list of names is an input like the images.
        RefusalCase{"ListNamedLikeTheJpeg", {"--files0-from=DIR/a.jpg"},
                    "'DIR/a.jpg' is both the list of files and the output",
                    {},
                    {{"a.jpg", std::string("DIR/b.ppm\0DIR/a.ppm\0", 20)}}},
        RefusalCase{"ListReachedThroughALink", {"--files0-from=DIR/names"},
                    "'DIR/names' is both the list of files and the output (as 'DIR/a.jpg')",
                    {{"a.jpg", "names"}},
                    {{"names", std::string("DIR/a.ppm\0", 10)}}}),
    case_names::by_name);

// Every file an option names is read once, before the first image, and
// serves every image: given as a pipe under any name, each image gets the
// content a regular file would give it, not the first image alone.
enum class Pipe {
    standard_input,  // --option=/dev/stdin
    fifo,            // --option=FIFO
    descriptor,      // --option=<(...): /dev/fd/N, a pipe's end inherited
};

struct OptionFileCase {
    std::string name;
    const char* option;
    std::string contents;  // under 64 KiB, what a pipe holds without a reader
    Pipe pipe;
};

std::string source_file(const std::string& name)
{
    return file_contents(std::string(JFIFENC_SOURCE_DIR) + "/" + name);
}

// A JPEG holding an Exif block and an ICC profile before its end, for --metadata.
std::string camera_jpeg()
{
    return "\xFF\xD8" + jpeg_segment(0xE1, exif_payload(90)) +
           jpeg_segment(0xE2, icc_app2_payload(1, 1, icc_profile_bytes(400))) + "\xFF\xD9";
}

constexpr int kPipeDescriptor = 7;

// Runs the program with args, "PIPE" in them standing for the name the pipe
// is given, the pipe holding contents.
ProgramResult run_with_pipe(std::vector<std::string> args, Pipe pipe, const std::string& contents)
{
    TempDir feed;
    std::string name;
    std::string standard_input;
    LaunchHooks hooks;
    hooks.deadline_seconds = 20;  // a second opening of a FIFO would wait for ever
    std::thread feeder;
    int ends[2] = {-1, -1};
    switch (pipe) {
    case Pipe::standard_input:
        name = "/dev/stdin";
        standard_input = contents;
        break;
    case Pipe::fifo:
        name = feed.file("fifo");
        if (mkfifo(name.c_str(), 0600) != 0)
            ADD_FAILURE() << "mkfifo";
        feeder = std::thread([&name, &contents] {
            int fd = -1;
            wait_for([&] { return (fd = open(name.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
            if (fd < 0)
                return;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            for (size_t written = 0; written < contents.size();) {
                const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
                if (n <= 0)
                    break;
                written += static_cast<size_t>(n);
            }
            close(fd);
        });
        break;
    case Pipe::descriptor:
        name = "/dev/fd/" + std::to_string(kPipeDescriptor);
        if (::pipe(ends) != 0 || write(ends[1], contents.data(), contents.size()) != ssize_t(contents.size()))
            ADD_FAILURE() << "pipe";
        close(ends[1]);
        hooks.in_child = [&ends] {
            if (dup2(ends[0], kPipeDescriptor) < 0)
                _exit(126);
        };
        break;
    }
    for (std::string& arg : args)
        for (size_t at; (at = arg.find("PIPE")) != std::string::npos;)
            arg.replace(at, 4, name);
    const ProgramResult result = run_jfifenc(args, standard_input, hooks);
    if (feeder.joinable())
        feeder.join();
    if (ends[0] >= 0)
        close(ends[0]);
    return result;
}

class BatchOptionFiles : public testing::TestWithParam<OptionFileCase> {};

TEST_P(BatchOptionFiles, EveryImageGetsWhatAPipeHolds)
{
    const OptionFileCase& c = GetParam();
    TempDir dir;
    TempDir out;
    const std::vector<std::string> names = {"a.ppm", "b.ppm", "c.ppm"};
    put_file_contents(dir.file("a.ppm"), to_pnm(patterned_image(40, 24, 3, 255), '6'));
    put_file_contents(dir.file("b.ppm"), to_pnm(patterned_image(17, 9, 3, 65535), '6'));
    put_file_contents(dir.file("c.ppm"), to_pnm(patterned_image(24, 16, 3, 255), '3'));
    put_file_contents(dir.file("file"), c.contents);

    std::vector<std::string> args = {"--jobs=2", "--outdir=" + out.path(), std::string(c.option) + "=PIPE"};
    for (const std::string& name : names)
        args.push_back(dir.file(name));
    const ProgramResult result = run_with_pipe(args, c.pipe, c.contents);

    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 0) << describe(result);
    EXPECT_EQ(result.err, "");
    for (const std::string& name : names) {
        const ProgramResult alone = run_jfifenc({std::string(c.option) + "=" + dir.file("file"), dir.file(name)});
        ASSERT_EQ(alone.exit_status, 0) << name << ": " << alone.err;
        const std::string jpeg = name.substr(0, 1) + ".jpg";
        EXPECT_TRUE(file_contents(out.file(jpeg)) == alone.out) << jpeg << " is not what a regular file gives";
    }
}

std::vector<OptionFileCase> option_file_cases()
{
    const std::pair<const char*, std::string> files[] = {
        {"--qtables", source_file("docs/examples/tables.txt")},
        {"--scans", source_file("docs/examples/progressive.scans")},
        {"--exif", source_file("docs/examples/exif.bin")},
        {"--xmp", source_file("docs/examples/photo.xmp")},
        {"--icc", icc_profile_bytes(3000)},
        {"--metadata", camera_jpeg()},
    };
    const std::pair<const char*, Pipe> pipes[] = {
        {"Stdin", Pipe::standard_input}, {"Fifo", Pipe::fifo}, {"Descriptor", Pipe::descriptor}};
    std::vector<OptionFileCase> cases;
    for (const auto& [option, contents] : files) {
        for (const auto& [pipe_name, pipe] : pipes) {
            std::string name = std::string(option + 2) + pipe_name;  // "qtablesStdin"
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
            cases.push_back(OptionFileCase{name, option, contents, pipe});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(OnAPipe, BatchOptionFiles, testing::ValuesIn(option_file_cases()), case_names::by_name);

// A file that cannot be used is so for every image, read once: each one
// reports it as it would alone, none slips through with libjpeg's own tables.
TEST(BatchOptionFilesFaults, EveryImageReportsTheFaultOfAPipe)
{
    TempDir dir;
    TempDir out;
    std::string five_tables;
    for (int table = 0; table < 5; ++table) {
        for (int entry = 1; entry <= 64; ++entry)
            five_tables += std::to_string(entry) + (entry % 8 == 0 ? "\n" : " ");
    }
    std::vector<std::string> args = {"--jobs=2", "--outdir=" + out.path(), "--qtables=PIPE"};
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"}) {
        put_file_contents(dir.file(name), to_pnm(patterned_image(8, 8, 3, 255), '6'));
        args.push_back(dir.file(name));
    }
    const ProgramResult result = run_with_pipe(args, Pipe::standard_input, five_tables);

    EXPECT_EQ(result.exit_status, 1) << describe(result);
    std::string expected;
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"})
        expected += "jfifenc: " + dir.file(name) + ": Too many tables in file /dev/stdin\n" + "jfifenc: " +
                    dir.file(name) + ": Can't use quantization table file '/dev/stdin'.\n";
    EXPECT_EQ(result.err, expected + "jfifenc: 3 of 3 images failed\n");
    EXPECT_EQ(out.entries(), std::vector<std::string>{});
}

// A failure once compression has started ends that image alone: an image
// cut short half-way through, and a JPEG that the file-size limit stops
// (standing in for a full file system), among images that convert.
TEST(BatchFailures, MidImageFailuresLeaveTheOthersConverted)
{
    TempDir dir;
    const std::string large = to_pnm(patterned_image(600, 400, 3, 255), '6');
    put_file_contents(dir.file("first.ppm"), to_pnm(patterned_image(16, 16, 3, 255), '6'));
    put_file_contents(dir.file("half.ppm"), large.substr(0, large.size() / 2));
    put_file_contents(dir.file("large.ppm"), large);
    put_file_contents(dir.file("last.ppm"), to_pnm(patterned_image(16, 16, 1, 255), '5'));
    const ProgramResult large_alone = run_jfifenc({dir.file("large.ppm")});
    ASSERT_GT(large_alone.out.size(), 40000u);
    LaunchHooks hooks;
    hooks.in_child = [] {
        signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
        const rlimit limit{40000, 40000};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    const ProgramResult result = run_jfifenc(
        {"--jobs=2", dir.file("first.ppm"), dir.file("half.ppm"), dir.file("large.ppm"), dir.file("last.ppm")}, "",
        hooks);

    EXPECT_EQ(result.exit_status, 1) << describe(result);
    EXPECT_EQ(result.err, in_dir("jfifenc: DIR/half.ppm: premature end of file in row 199\n"
                                 "jfifenc: DIR/large.ppm: cannot write DIR/large.jpg: File too large\n"
                                 "jfifenc: 2 of 4 images failed\n",
                                 dir.path()));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"first.jpg", "first.ppm", "half.ppm", "large.ppm", "last.jpg",
                                                       "last.ppm"}));
    EXPECT_EQ(file_contents(dir.file("last.jpg")), run_jfifenc({dir.file("last.ppm")}).out);
}

// A signal mid-batch: the JPEGs already in place stay, the one being written
// leaves no temporary, the process ends by the signal.
TEST(BatchSignals, InterruptedBatchLeavesNoTemporary)
{
    TempDir feed;
    TempDir dir;
    const std::string fifo = feed.file("slow.ppm");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    put_file_contents(dir.file("first.ppm"), to_pnm(patterned_image(16, 16, 3, 255), '6'));
    const std::string image = to_pnm(patterned_image(800, 800, 3, 255), '6');
    std::vector<std::string> seen_mid_image;
    bool signalled = false;
    std::thread feeder;
    LaunchHooks hooks;
    hooks.started = [&](pid_t pid) {
        feeder = feed_half_then_signal(fifo, image, pid, SIGTERM, [&] { seen_mid_image = dir.entries(); }, signalled);
    };
    const ProgramResult result =
        run_jfifenc({"--jobs=1", "--outdir=" + dir.path(), dir.file("first.ppm"), fifo}, "", hooks);
    feeder.join();

    ASSERT_TRUE(signalled);
    EXPECT_EQ(result.signal, SIGTERM) << describe(result);
    ASSERT_EQ(seen_mid_image.size(), 3u) << testing::PrintToString(seen_mid_image);
    EXPECT_TRUE(seen_mid_image[0].starts_with(".jfifenc.slow.jpg.")) << seen_mid_image[0];
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"first.jpg", "first.ppm"}));
}

// A signal that lands on one thread while others are between creating their
// temporary and registering it (held there a third of a second by a
// preloaded open): the handler waits for them, and nothing is left behind.
TEST(BatchSignals, SignalWhileAnotherThreadCreatesItsTemporary)
{
    if (jfifenc_sanitized())
        GTEST_SKIP() << "the sanitizers' runtime would have to be preloaded first";
    TempDir dir;
    std::vector<std::string> args = {"--jobs=2"};
    for (const char* name : {"a.ppm", "b.ppm"}) {
        args.push_back(dir.file(name));
        put_file_contents(args.back(), to_pnm(patterned_image(24, 16, 3, 255), '6'));
    }
    std::vector<std::string> seen_while_creating;
    std::thread killer;
    LaunchHooks hooks;
    hooks.in_child = [] { setenv("LD_PRELOAD", JFIFENC_SLOW_TEMPORARIES, 1); };
    hooks.started = [&](pid_t pid) {
        killer = std::thread([&, pid] {
            wait_for([&] {
                seen_while_creating = dir.entries();
                return seen_while_creating.size() == 4;
            });
            kill(pid, SIGTERM);
        });
    };
    const ProgramResult result = run_jfifenc(args, "", hooks);
    killer.join();

    ASSERT_EQ(seen_while_creating.size(), 4u) << testing::PrintToString(seen_while_creating);
    EXPECT_TRUE(seen_while_creating[0].starts_with(".jfifenc.")) << seen_while_creating[0];
    EXPECT_EQ(result.signal, SIGTERM) << describe(result);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.ppm", "b.ppm"}));
}

// Every line of a batch names its image, with or without --verbose,
// libjpeg's and the output's included, in the one form "jfifenc: IMAGE:
// ..."; the same run with one image and --output prints them bare.
struct NamedMessageCase {
    const char* name;
    std::vector<std::string> options;  // "DIR" is the scratch folder, holding a.pgm and b.pgm
    std::string line;                  // for each image: "IMAGE" its name, "BASE" its base name
    bool as_nobody = false;            // run as nobody (for root): permissions then apply
    std::string alone_line = "";       // with one image and --output: the line, "" when not tried
};

class BatchNamedMessages : public testing::TestWithParam<NamedMessageCase> {};

std::string with_image(std::string text, const std::string& image, const std::string& base)
{
    for (size_t at; (at = text.find("IMAGE")) != std::string::npos;)
        text.replace(at, 5, image);
    for (size_t at; (at = text.find("BASE")) != std::string::npos;)
        text.replace(at, 4, base);
    return text;
}

void as_nobody()
{
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(126);
}

TEST_P(BatchNamedMessages, EachLineNamesItsImage)
{
    const NamedMessageCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    for (const char* name : {"a.pgm", "b.pgm"})
        put_file_contents(dir.file(name), to_pnm(patterned_image(8, 6, 1, 255), '5'));
    ::mkdir(dir.file("ro").c_str(), 0555);
    ::mkdir(dir.file("cam").c_str(), 0755);
    put_file_contents(dir.file("cam/a.jpg"), "not a JPEG\n");
    put_file_contents(dir.file("cam/b.jpg"), "not a JPEG\n");
    LaunchHooks hooks;
    if (c.as_nobody) {
        hooks.program = jfifenc_program_for_every_user();
        hooks.in_child = as_nobody;
    }
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        std::vector<std::string> args = {"--jobs=2"};
        if (verbose)
            args.push_back("--verbose");
        for (const std::string& option : c.options)
            args.push_back(in_dir(option, dir.path()));
        args.push_back(dir.file("a.pgm"));
        args.push_back(dir.file("b.pgm"));

        const ProgramResult result = run_jfifenc(args, "", hooks);

        EXPECT_EQ(result.exit_status, 1) << describe(result);
        for (const char* base : {"a", "b"}) {
            const std::string image = dir.file(std::string(base) + ".pgm");
            const std::string line = "jfifenc: " + image + ": " + in_dir(with_image(c.line, image, base), dir.path());
            EXPECT_NE(result.err.find(line + "\n"), std::string::npos) << line << "\nin:\n" << result.err;
        }
        // Nothing bare: every line names an image, but the count at the end
        // (and the summary of --verbose).
        for (const std::string& line : lines_of(result.err)) {
            if (line == "jfifenc: 2 of 2 images failed" || line.starts_with("jfifenc: images: "))
                continue;
            EXPECT_TRUE(line.starts_with("jfifenc: " + dir.file("a.pgm") + ": ") ||
                        line.starts_with("jfifenc: " + dir.file("b.pgm") + ": "))
                << line;
        }
    }
    if (!c.alone_line.empty()) {
        std::vector<std::string> args;
        for (const std::string& option : c.options)
            if (!option.starts_with("--outdir"))
                args.push_back(in_dir(option, dir.path()));
        args.push_back("--output=" + dir.file("alone.jpg"));
        args.push_back(dir.file("a.pgm"));
        const ProgramResult alone = run_jfifenc(args, "", hooks);
        EXPECT_EQ(alone.exit_status, 1);
        EXPECT_EQ(alone.err, "jfifenc: " + in_dir(c.alone_line, dir.path()) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchNamedMessages,
    testing::Values(
        NamedMessageCase{"LibjpegRefusal",
                         {"--arithmetic", "--optimize", "--outdir=DIR/o"},
                         "Requested features are incompatible",
                         false,
                         "Requested features are incompatible"},
        NamedMessageCase{"JpegCannotBeWritten", {"--outdir=DIR/ro"}, "cannot write DIR/ro/BASE.jpg: Permission denied",
                         true},
        NamedMessageCase{"CameraJpegIsNotAJpeg",
                         {"--metadata=DIR/cam", "--outdir=DIR/o"},
                         "Metadata file 'DIR/cam/BASE.jpg' is not a JPEG: it does not start with FF D8"}),
    case_names::by_name);

// One image of a batch that fails: the count is singular.
TEST(BatchNamedMessages, OneOfOneImageFailed)
{
    TempDir dir;
    put_file_contents(dir.file("a.pgm"), "P5\n8 8\n255\n");
    const ProgramResult result = run_jfifenc({"--outdir=" + dir.file("o"), dir.file("a.pgm")});
    EXPECT_EQ(result.exit_status, 1);
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(lines_of(result.err).back(), "jfifenc: 1 of 1 image failed");
}

}  // namespace batch_e2e
