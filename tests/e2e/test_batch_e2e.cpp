// Several images in one run: each JPEG the bytes a run of its own writes,
// beside its image or in --outdir; the failed ones named, counted and absent,
// the others converted; the same standard error whatever --jobs says; what
// would lose a file refused before anything is written; nothing left behind
// by a signal.
#include <csignal>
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
    "jfifenc: DIR/bad.pgm: bad magic number 'P8': not a PBM, PGM or PPM file\n"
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
        std::vector<std::string> args = {jobs, "--verbose", "--progress", "--scans=/nonexistent/scans"};
        args.insert(args.end(), images.begin(), images.end());
        const ProgramResult result = run_jfifenc(args);
        EXPECT_EQ(result.exit_status, 1) << jobs << ": " << describe(result);
        const std::vector<std::string> lines = lines_of(result.err);
        EXPECT_EQ(lines.back(), "jfifenc: 6 of 18 images failed") << jobs;
        if (first.empty())
            first = lines;
        else
            EXPECT_EQ(lines, first) << jobs;
    }
    // Each image's lines, then the count of images done.
    ASSERT_GT(first.size(), 6u);
    EXPECT_EQ(first[0], "jfifenc: Input file has format P6.");
    EXPECT_NE(std::find(first.begin(), first.end(), "jfifenc: 18/18"), first.end());
}

// Warnings without failures end with status 2 and no count line.
TEST(BatchJobs, WarningsGiveStatusTwo)
{
    Folder folder;
    const ProgramResult result =
        run_jfifenc({"--scans=/nonexistent/scans", folder.dir.file("colour.ppm"), folder.dir.file("grey.PGM")});
    EXPECT_EQ(result.exit_status, 2) << describe(result);
    EXPECT_EQ(result.err,
              "jfifenc: Can't open scan definition file /nonexistent/scans\n"
              "jfifenc: Error in scan script '/nonexistent/scans'.\n"
              "jfifenc: Can't open scan definition file /nonexistent/scans\n"
              "jfifenc: Error in scan script '/nonexistent/scans'.\n");
}

// Refused before anything is converted: the folder is as it was.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;  // "DIR/" names the scratch folder
    std::string message;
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
    const std::vector<std::string> before = dir.entries();
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(in_dir(arg, dir.path()));

    const ProgramResult result = run_jfifenc(args);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jfifenc: " + in_dir(c.message, dir.path()) + "\n");
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(file_contents(dir.file("d.jpg")), image);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRefusal,
    testing::Values(
        RefusalCase{"JpegNamedArgument", {"DIR/a.ppm", "DIR/b.ppm", "DIR/x.jpg"},
                    "to write the JPEG to 'DIR/x.jpg', use --output=DIR/x.jpg or > DIR/x.jpg\n"
                    "jfifenc: 'DIR/x.jpg' names a JPEG, not an image to convert; nothing was converted"},
        RefusalCase{"JpegNamedFirst", {"DIR/d.jpg", "DIR/b.ppm"},
                    "'DIR/d.jpg' names a JPEG, not an image to convert; nothing was converted"},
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
        RefusalCase{"OutdirMissing", {"--outdir=DIR/none", "DIR/a.ppm"},
                    "--outdir 'DIR/none': No such file or directory"},
        RefusalCase{"OutdirIsAFile", {"--outdir=DIR/a.ppm", "DIR/b.ppm"}, "--outdir 'DIR/a.ppm': Not a directory"},
        RefusalCase{"EmptyNameInList", {"--files0-from=DIR/list"},
                    "the list of files in 'DIR/list' holds an empty name (entry 2)"},
        RefusalCase{"EmptyList", {"--files0-from=/dev/null"}, "the list of files in '/dev/null' names no file"},
        RefusalCase{"StandardInputInList", {"--files0-from=DIR/dash"},
                    "standard input ('-') cannot be one of several images"}),
    case_names::by_name);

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
                                 "jfifenc: cannot write DIR/large.jpg: File too large\n"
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

}  // namespace batch_e2e
