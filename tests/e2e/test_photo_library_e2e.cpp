// A photo library in one command: a folder stands for the images beneath
// it, mirrored under --outdir or converted beside them; --update converts
// only what changed; a long batch names its images, ends with a summary and
// keeps a log of JSON lines that says what standard error says.
#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/fifo_feeder.h"
#include "support/json_lines.h"
#include "support/metadata_builder.h"
#include "support/pnm_builder.h"
#include "support/pseudo_terminal.h"
#include "support/run_program.h"
#include "support/temp_files.h"
#include "support/utf8_check.h"

namespace photo_library_e2e {

using case_names::PrintTo;

// A scratch folder removed with everything beneath it, links not followed.
struct ScratchTree {
    TempDir root;
    ~ScratchTree()
    {
        std::error_code ignored;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(root.path(), ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }
    std::string file(const std::string& name) const { return root.file(name); }
};

// The files beneath dir (links as names, not followed), by path under it.
std::vector<std::string> files_beneath(const std::string& dir)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_symlink() || !entry.is_directory())
            names.push_back(entry.path().string().substr(dir.size() + 1));
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry beneath dir, folders included, by path under it.
std::vector<std::string> entries_beneath(const std::string& dir)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(entry.path().string().substr(dir.size() + 1));
    std::sort(names.begin(), names.end());
    return names;
}

// The bytes of every regular file beneath dir (links not followed).
std::map<std::string, std::string> contents_beneath(const std::string& dir)
{
    std::map<std::string, std::string> contents;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(dir))
        if (!entry.is_symlink() && entry.is_regular_file())
            contents[entry.path().string().substr(dir.size() + 1)] = file_contents(entry.path().string());
    return contents;
}

// A camera's JPEG: its Exif APP1 first, no JFIF APP0.
std::string camera_jpeg()
{
    return "\xFF\xD8" + jpeg_segment(0xE1, exif_payload(90)) + "\xFF\xD9";
}

// A file that begins as this program's JPEGs do (SOI and the JFIF APP0, 20
// bytes), then holds text no conversion writes.
std::string jfif_file(const std::string& text)
{
    static const std::string start = run_jfifenc({"-"}, to_pnm(patterned_image(2, 2, 1, 255), '5')).out.substr(0, 20);
    return start + text;
}

void set_mtime(const std::string& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The images of the tree, in the order a walk takes them (the byte order of
// the names in each folder), and the JPEG each gets under the folder.
struct TreeImage {
    std::string path;  // under photos/
    std::string jpeg;
    std::string bytes;
};

const std::string kLatin1Name = "caf\xe9.pgm";  // not UTF-8: the log shows U+FFFD and gives the bytes

// What a JSON reader reads in the log for a name of this tree: its one byte
// that is not UTF-8 as U+FFFD.
std::string as_logged(std::string text)
{
    for (size_t at; (at = text.find('\xe9')) != std::string::npos;)
        text.replace(at, 1, "\xef\xbf\xbd");
    return text;
}

std::vector<TreeImage> tree_images()
{
    return {
        // Names that sort before ".", and before "..": a walk takes them all.
        {" lead space.pgm", " lead space.jpg", to_pnm(patterned_image(5, 7, 1, 255), '5')},
        {"!bang.ppm", "!bang.jpg", to_pnm(patterned_image(6, 5, 3, 255), '6')},
        {"#hash.pgm", "#hash.jpg", to_pnm(patterned_image(7, 6, 1, 255), '5')},
        {"'quote.ppm", "'quote.jpg", to_pnm(patterned_image(5, 5, 3, 255), '6')},
        {"(1).ppm", "(1).jpg", to_pnm(patterned_image(8, 3, 3, 255), '6')},
        {"-x.ppm", "-x.jpg", to_pnm(patterned_image(3, 8, 3, 255), '6')},
        {"a.ppm", "a.jpg", to_pnm(patterned_image(40, 24, 3, 255), '6')},
        {"caf\xc3\xa9.ppm", "caf\xc3\xa9.jpg", to_pnm(patterned_image(12, 10, 3, 255), '6')},
        {kLatin1Name, "caf\xe9.jpg", to_pnm(patterned_image(11, 13, 1, 255), '5')},
        {"sub/b.PPM", "sub/b.jpg", to_pnm(patterned_image(17, 9, 3, 1023), '6')},
        {"sub/deep/c.pnm", "sub/deep/c.jpg", to_pnm(patterned_image(9, 30, 3, 65535), '3')},
        {"sub/new\nline.pbm", "sub/new\nline.jpg", to_pnm(patterned_image(33, 8, 1, 1), '4')},
        {"with space.pgm", "with space.jpg", to_pnm(patterned_image(16, 16, 1, 255), '2')},
    };
}

// photos/ with the images, a text file, a camera JPEG, a link to a folder
// above it (a loop, were it entered) and a link to a folder beside it.
struct Library {
    ScratchTree tree;
    std::string photos = tree.file("photos");
    std::vector<TreeImage> images = tree_images();

    Library()
    {
        for (const char* folder : {"photos", "photos/sub", "photos/sub/deep", "elsewhere"})
            ::mkdir(tree.file(folder).c_str(), 0777);
        for (const TreeImage& image : images)
            put_file_contents(photos + "/" + image.path, image.bytes);
        put_file_contents(photos + "/notes.txt", "not an image\n");
        put_file_contents(photos + "/cam.jpg", run_jfifenc({photos + "/a.ppm"}).out);
        put_file_contents(tree.file("elsewhere/e.ppm"), file_contents(photos + "/a.ppm"));
        EXPECT_EQ(symlink("..", (photos + "/sub/loop").c_str()), 0);
        EXPECT_EQ(symlink("../elsewhere", (photos + "/other").c_str()), 0);
    }
    std::string image(const TreeImage& i) const { return photos + "/" + i.path; }
};

std::vector<std::string> with_prefix(const std::string& prefix, std::vector<std::string> names)
{
    for (std::string& name : names)
        name = prefix + name;
    std::sort(names.begin(), names.end());
    return names;
}

enum class Into { mirror, new_nested_outdir, beside };

struct TreeCase {
    const char* name;
    Into into;
    const char* jobs;
};

class LibraryTree : public testing::TestWithParam<TreeCase> {};

TEST_P(LibraryTree, EachImageGetsTheJpegOfARunOfItsOwn)
{
    const TreeCase& c = GetParam();
    Library library;
    const std::vector<std::string> before = files_beneath(library.photos);
    std::string outdir;
    std::vector<std::string> args = {std::string("--jobs=") + c.jobs};
    if (c.into == Into::mirror)
        outdir = library.tree.file("out");
    if (c.into == Into::new_nested_outdir)
        outdir = library.tree.file("made/for/it");
    if (c.into == Into::mirror)
        ::mkdir(outdir.c_str(), 0777);
    if (!outdir.empty())
        args.push_back("--outdir=" + outdir);
    args.push_back(library.photos);

    const ProgramResult result = run_jfifenc(args);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> jpegs;
    for (const TreeImage& image : library.images) {
        const ProgramResult alone = run_jfifenc({library.image(image)});
        ASSERT_EQ(alone.exit_status, 0) << alone.err;
        const std::string written = (outdir.empty() ? library.photos : outdir) + "/" + image.jpeg;
        EXPECT_TRUE(file_contents(written) == alone.out) << written;
        jpegs.push_back(image.jpeg);
    }
    // Nothing else: no JPEG of the text file, the camera JPEG or the folders
    // the links lead to, no temporary.
    if (outdir.empty()) {
        std::vector<std::string> expected = before;
        expected.insert(expected.end(), jpegs.begin(), jpegs.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files_beneath(library.photos), expected);
    } else {
        EXPECT_EQ(files_beneath(library.photos), before);
        EXPECT_EQ(files_beneath(outdir), with_prefix("", jpegs));
    }
    EXPECT_EQ(files_beneath(library.tree.file("elsewhere")), std::vector<std::string>{"e.ppm"});
}

INSTANTIATE_TEST_SUITE_P(Ways, LibraryTree,
                         testing::Values(TreeCase{"MirroredOneJob", Into::mirror, "1"},
                                         TreeCase{"MirroredFourJobs", Into::mirror, "4"},
                                         TreeCase{"OutdirMadeWithItsParents", Into::new_nested_outdir, "2"},
                                         TreeCase{"BesideEachImage", Into::beside, "3"}),
                         case_names::by_name);

// The last line of a --verbose or --progress batch.
struct Summary {
    size_t converted = 0, skipped = 0, failed = 0;
    uint64_t read = 0, written = 0;
};

std::string summary_pattern(const Summary& s)
{
    return "jfifenc: images: " + std::to_string(s.converted) + " converted, " + std::to_string(s.skipped) +
           " skipped, " + std::to_string(s.failed) + " failed; bytes: " + std::to_string(s.read) + " read, " +
           std::to_string(s.written) + " written; [0-9]+\\.[0-9]{2} s";
}

uint64_t size_of(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// A re-run with --update after one image is edited rewrites that one JPEG
// alone: the others, replaced by bytes that no conversion writes after a
// JFIF start, stay.
TEST(LibraryUpdate, RewritesOnlyTheImageNewerThanItsJpeg)
{
    Library library;
    const std::string out = library.tree.file("out");
    ASSERT_EQ(run_jfifenc({"--outdir=" + out, library.photos}).exit_status, 0);
    const time_t base = 1700000000;
    for (const TreeImage& image : library.images) {
        put_file_contents(out + "/" + image.jpeg, jfif_file("stale " + image.jpeg));
        set_mtime(library.image(image), base);
        set_mtime(out + "/" + image.jpeg, base + 10);
    }
    const TreeImage& edited = library.images[3];
    set_mtime(library.image(edited), base + 20);
    // A JPEG as old as its image is not newer: converted too.
    const TreeImage& same_time = library.images[0];
    set_mtime(out + "/" + same_time.jpeg, base);

    const ProgramResult result = run_jfifenc({"--update", "--progress", "--outdir=" + out, library.photos});

    EXPECT_EQ(result.exit_status, 0) << result.err;
    Summary expected{2, library.images.size() - 2, 0, 0, 0};
    for (const TreeImage& image : library.images) {
        const std::string jpeg = out + "/" + image.jpeg;
        if (&image == &edited || &image == &same_time) {
            EXPECT_TRUE(file_contents(jpeg) == run_jfifenc({library.image(image)}).out) << image.path;
            expected.read += image.bytes.size();
            expected.written += size_of(jpeg);
        } else {
            EXPECT_EQ(file_contents(jpeg), jfif_file("stale " + image.jpeg));
        }
    }
    const std::vector<std::string> lines = lines_of(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(summary_pattern(expected)))) << result.err;
    const std::string all = std::to_string(library.images.size());
    EXPECT_EQ(lines[lines.size() - 2], "jfifenc: " + all + "/" + all);
}

// What a batch replaces when told: --update a JPEG of this program's older
// than its image, not a newer one nor a camera's; --overwrite any file;
// both, all but the newer.
struct ReplacingCase {
    const char* name;
    std::vector<std::string> options;
    bool camera;                        // IMG_1.jpg, older than its image, is a camera's
    std::vector<std::string> replaced;  // of old, new and IMG_1
};

class LibraryReplacing : public testing::TestWithParam<ReplacingCase> {};

TEST_P(LibraryReplacing, ReplacesWhatItIsToldAndNothingElse)
{
    const ReplacingCase& c = GetParam();
    ScratchTree tree;
    const std::string photos = tree.file("photos");
    ASSERT_EQ(::mkdir(photos.c_str(), 0777), 0);
    const time_t base = 1700000000;
    const std::map<std::string, std::pair<std::string, time_t>> jpegs = {
        {"old", {jfif_file("old"), base}},
        {"new", {jfif_file("new"), base + 20}},
        {"IMG_1", {c.camera ? camera_jpeg() : jfif_file("IMG_1"), base}},
    };
    for (const auto& [name, jpeg] : jpegs) {
        put_file_contents(photos + "/" + name + ".ppm", to_pnm(patterned_image(6, 5, 3, 255), '6'));
        set_mtime(photos + "/" + name + ".ppm", base + 10);
        put_file_contents(photos + "/" + name + ".jpg", jpeg.first);
        set_mtime(photos + "/" + name + ".jpg", jpeg.second);
    }
    std::vector<std::string> args = c.options;
    args.push_back(photos);

    const ProgramResult result = run_jfifenc(args);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string converted = run_jfifenc({photos + "/old.ppm"}).out;
    ASSERT_FALSE(converted.empty());
    for (const auto& [name, jpeg] : jpegs) {
        const bool replaced = std::find(c.replaced.begin(), c.replaced.end(), name) != c.replaced.end();
        EXPECT_TRUE(file_contents(photos + "/" + name + ".jpg") == (replaced ? converted : jpeg.first))
            << name << (replaced ? " not replaced" : " replaced");
    }
    EXPECT_EQ(files_beneath(photos), (std::vector<std::string>{"IMG_1.jpg", "IMG_1.ppm", "new.jpg", "new.ppm",
                                                              "old.jpg", "old.ppm"}));
}

INSTANTIATE_TEST_SUITE_P(
    Options, LibraryReplacing,
    testing::Values(ReplacingCase{"UpdateReplacesTheOlderJpegsItWrote", {"--update"}, false, {"old", "IMG_1"}},
                    ReplacingCase{"OverwriteReplacesEveryFile", {"--overwrite"}, true, {"old", "new", "IMG_1"}},
                    ReplacingCase{"UpdateAndOverwriteKeepTheNewer", {"--update", "--overwrite"}, true,
                                  {"old", "IMG_1"}}),
    case_names::by_name);

std::string shown(std::string name)
{
    for (size_t at; (at = name.find('\n')) != std::string::npos;)
        name.replace(at, 1, "\\n");
    return name;
}

// Every image has its line in the log, in the order of standard error, its
// message the lines it printed there, failures included; names, line feed
// and a byte that is not UTF-8 among them, come back exactly.
TEST(LibraryLog, OneJsonLinePerImageMatchingStandardError)
{
    Library library;
    const std::string out = library.tree.file("out");
    const std::string cut = "sub/cut.ppm";
    put_file_contents(library.photos + "/" + cut, to_pnm(patterned_image(64, 64, 3, 255), '6').substr(0, 6000));
    const std::string log = library.tree.file("run.jsonl");

    const ProgramResult result =
        run_jfifenc({"--jobs=3", "--verbose", "--log=" + log, "--outdir=" + out, library.photos});

    EXPECT_EQ(result.exit_status, 1) << result.err;
    std::string fault;
    const std::optional<std::vector<JsonObject>> records = parse_json_lines(file_contents(log), &fault);
    ASSERT_TRUE(records) << fault;
    // The walk's order: cut.ppm comes after b.PPM and before deep/.
    std::vector<std::pair<std::string, std::string>> expected_order;  // image, JPEG
    for (const TreeImage& image : library.images) {
        expected_order.emplace_back(image.path, image.jpeg);
        if (image.path == "sub/b.PPM")
            expected_order.emplace_back(cut, "sub/cut.jpg");
    }
    ASSERT_EQ(records->size(), expected_order.size());

    std::string messages;
    Summary summary;
    for (size_t k = 0; k < records->size(); ++k) {
        const JsonObject& record = (*records)[k];
        const auto& [path, jpeg] = expected_order[k];
        SCOPED_TRACE(path);
        const std::string image = library.photos + "/" + path;
        for (const char* key : {"input", "output", "status", "message", "width", "height", "bytes_in", "bytes_out",
                                "milliseconds"})
            ASSERT_EQ(record.count(key), 1u) << key;
        EXPECT_EQ(record.at("input").text, as_logged(image));
        EXPECT_EQ(record.at("output").text, as_logged(out + "/" + jpeg));
        // A name that is not UTF-8 also comes whole, in base64.
        EXPECT_EQ(record.count("input_bytes"), image == as_logged(image) ? 0u : 1u);
        if (record.count("input_bytes")) {
            EXPECT_EQ(from_base64(record.at("input_bytes").text), image);
            EXPECT_EQ(from_base64(record.at("output_bytes").text), out + "/" + jpeg);
        }
        EXPECT_EQ(record.at("bytes_in").number, size_of(image));
        EXPECT_EQ(record.at("milliseconds").kind, JsonValue::Kind::number);
        const std::string& message = record.at("message").text;
        messages += message;
        summary.read += size_of(image);
        if (path == cut) {
            EXPECT_EQ(record.at("status").text, "failed");
            EXPECT_EQ(message, "jfifenc: " + image + ": Input file has format P6.\n"
                               "jfifenc: " + image + ": It has 64 rows of 64 columns of pixels with max sample "
                               "value of 255.\n"
                               "jfifenc: " + image + ": No scan script is being used\n"
                               "jfifenc: " + image + ": premature end of file in row 31\n");
            EXPECT_EQ(record.at("bytes_out").number, 0u);
            EXPECT_EQ(record.at("width").number, 64u);
            EXPECT_EQ(access((out + "/" + jpeg).c_str(), F_OK), -1);
            ++summary.failed;
            continue;
        }
        ++summary.converted;
        EXPECT_EQ(record.at("status").text, "converted");
        const ProgramResult alone = run_jfifenc({"--verbose", image});
        ASSERT_EQ(alone.exit_status, 0) << alone.err;
        // The lines of a run of its own, each naming the image.
        std::string named;
        for (const std::string& line : lines_of(alone.err))
            named += "jfifenc: " + shown(image) + ": " + (line.starts_with("jfifenc: ") ? line.substr(9) : line) + "\n";
        EXPECT_EQ(message, as_logged(named));
        EXPECT_EQ(record.at("bytes_out").number, alone.out.size());
        EXPECT_EQ(record.at("bytes_out").number, size_of(out + "/" + jpeg));
        summary.written += alone.out.size();
        EXPECT_GT(record.at("width").number, 0u);
        EXPECT_GT(record.at("height").number, 0u);
    }
    const std::string folder_line = "jfifenc: " + library.photos + ": " + std::to_string(expected_order.size()) +
                                    " images found, 4 other entries skipped\n";
    ASSERT_TRUE(as_logged(result.err).starts_with(folder_line + messages)) << result.err;
    const std::string rest = as_logged(result.err).substr(folder_line.size() + messages.size());
    const std::vector<std::string> last = lines_of(rest);
    ASSERT_EQ(last.size(), 2u) << rest;
    EXPECT_TRUE(std::regex_match(last[0], std::regex(summary_pattern(summary)))) << last[0];
    EXPECT_EQ(last[1], "jfifenc: 1 of " + std::to_string(expected_order.size()) + " images failed");
}

// The width and height of each image's header, and null when it was never
// read; the names escaped as JSON strings, bytes that are not UTF-8 as
// \u00XX, read back to the same bytes.
TEST(LibraryLog, FieldsAndEscapes)
{
    Library library;
    put_file_contents(library.photos + "/sub/bad.pgm", "P8\n2 2\n255\n....");
    const std::string log = library.tree.file("run.jsonl");
    const ProgramResult result = run_jfifenc({"--log=" + log, library.photos + "/sub"});
    EXPECT_EQ(result.exit_status, 1) << result.err;
    const std::string text = file_contents(log);
    // The raw text: the line feed escaped, and no raw byte of the Latin-1 name.
    EXPECT_NE(text.find("new\\nline.pbm"), std::string::npos) << text;
    std::string fault;
    const auto records = parse_json_lines(text, &fault);
    ASSERT_TRUE(records) << fault;
    ASSERT_EQ(records->size(), 4u);
    // "b.PPM" before "bad.pgm": '.' is below 'a'.
    const JsonObject& bad = (*records)[1];
    EXPECT_EQ(bad.at("input").text, library.photos + "/sub/bad.pgm");
    EXPECT_EQ(bad.at("width").kind, JsonValue::Kind::null);
    EXPECT_EQ(bad.at("height").kind, JsonValue::Kind::null);
    EXPECT_EQ(bad.at("message").text,
              "jfifenc: " + library.photos + "/sub/bad.pgm: bad magic number 'P8': not a PBM, PGM, PPM or PAM file\n");
    EXPECT_EQ((*records)[0].at("width").number, 17u);
    EXPECT_EQ((*records)[0].at("height").number, 9u);
    EXPECT_EQ((*records)[3].at("input").text, library.photos + "/sub/new\nline.pbm");

    const std::string whole = library.tree.file("whole.jsonl");
    // Over the JPEGs the run above wrote in sub/.
    ASSERT_EQ(run_jfifenc({"--overwrite", "--log=" + whole, library.photos}).exit_status, 1);
    const std::string whole_text = file_contents(whole);
    EXPECT_EQ(first_invalid_utf8(whole_text), std::nullopt) << "the log is UTF-8 throughout";
    EXPECT_NE(whole_text.find("caf\xef\xbf\xbd.pgm"), std::string::npos) << "U+FFFD for the byte";
    EXPECT_NE(whole_text.find("caf\xc3\xa9.ppm"), std::string::npos) << "valid UTF-8 kept as it is";
    const auto all = parse_json_lines(whole_text, &fault);
    ASSERT_TRUE(all) << fault;
    // The two names that read alike are told apart by the bytes of the one
    // that is not UTF-8.
    const auto latin1 = std::find_if(all->begin(), all->end(), [&](const JsonObject& record) {
        return record.count("input_bytes") &&
               from_base64(record.at("input_bytes").text) == library.photos + "/" + kLatin1Name;
    });
    ASSERT_NE(latin1, all->end()) << "the name's bytes read back";
    EXPECT_EQ(latin1->at("input").text, library.photos + "/caf\xef\xbf\xbd.pgm");
    size_t with_bytes = 0;
    for (const JsonObject& record : *all)
        with_bytes += record.count("input_bytes");
    EXPECT_EQ(with_bytes, 1u) << "only the name that is not UTF-8 carries its bytes";
}

// A log in the --outdir the run makes, or in a folder made with it, is
// opened once they are made.
TEST(LibraryLog, InTheOutdirMadeForIt)
{
    for (const char* log_name : {"made/out/run.jsonl", "made/run.jsonl"}) {
        SCOPED_TRACE(log_name);
        Library library;
        const std::string log = library.tree.file(log_name);
        const ProgramResult result =
            run_jfifenc({"--outdir=" + library.tree.file("made/out"), "--log=" + log, library.photos});
        EXPECT_EQ(result.exit_status, 0) << result.err;
        std::string fault;
        const auto records = parse_json_lines(file_contents(log), &fault);
        ASSERT_TRUE(records) << fault;
        EXPECT_EQ(records->size(), library.images.size());
    }
}

// --progress on a terminal: one line rewritten, naming the image being
// converted and, once an image is done, the time left; kept within 80
// columns, a long name cut at its start.
TEST(LibraryProgress, TerminalLineNamesTheImageAndTheTimeLeft)
{
    Library library;
    const std::string long_folder = library.photos + "/" + std::string(90, 'x');
    ::mkdir(long_folder.c_str(), 0777);
    put_file_contents(long_folder + "/zz.ppm", library.images[0].bytes);
    PseudoTerminal terminal;
    LaunchHooks hooks;
    hooks.in_child = [&] { dup2(terminal.side(), STDERR_FILENO); };
    hooks.deadline_seconds = 60;

    const ProgramResult result =
        run_jfifenc({"--jobs=1", "--progress", "--outdir=" + library.tree.file("out"), library.photos}, "", hooks);

    EXPECT_EQ(result.exit_status, 0);
    const std::string shown = terminal.rest();
    const size_t total = library.images.size() + 1;
    const std::string of = "/" + std::to_string(total);
    EXPECT_NE(shown.find("\rjfifenc: 0" + of + ": " + library.photos + "/ lead space.pgm"), std::string::npos) << shown;
    EXPECT_TRUE(std::regex_search(shown, std::regex("\rjfifenc: 1" + of + ", about [0-9]+ s left: [^\r]*/photos/!bang")))
        << shown;
    EXPECT_TRUE(std::regex_search(shown, std::regex("\rjfifenc: " + std::to_string(total - 1) + of +
                                                    ", about [0-9]+ s left: \\.\\.\\.x*/zz\\.ppm")))
        << shown;
    EXPECT_NE(shown.find("\rjfifenc: " + std::to_string(total) + of), std::string::npos) << shown;
    size_t start = 0;
    for (size_t end; (end = shown.find_first_of("\r\n", start + 1)) != std::string::npos; start = end) {
        if (shown[start] == '\r') {
            EXPECT_LE(end - start - 1, 79u) << shown.substr(start, end - start);
        }
    }
    const std::vector<std::string> lines = lines_of(shown);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("jfifenc: images: " + std::to_string(total) + " converted, 0 skipped, 0 failed; .*")))
        << lines.back();
}

// Refused before anything is written: what a walk finds is checked as the
// images named are.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;  // "ROOT" is the scratch folder, holding photos/
    std::string message;
    std::vector<std::pair<std::string, std::string>> files = {};  // more files under ROOT
    std::vector<std::pair<std::string, std::string>> links = {};  // symbolic links under ROOT: name, text
    std::string standard_output = "";  // a file under ROOT standard output is open on, as "1<>" opens it
};

class LibraryRefusal : public testing::TestWithParam<RefusalCase> {};

std::string in_dir(std::string text, const std::string& dir)
{
    for (size_t at; (at = text.find("ROOT")) != std::string::npos;)
        text.replace(at, 4, dir);
    return text;
}

TEST_P(LibraryRefusal, NothingWritten)
{
    const RefusalCase& c = GetParam();
    Library library;
    const std::string dir = library.tree.root.path();
    for (const auto& [name, bytes] : c.files) {
        std::filesystem::create_directories(std::filesystem::path(library.tree.file(name)).parent_path());
        put_file_contents(library.tree.file(name), bytes);
    }
    for (const auto& [name, text] : c.links)
        ASSERT_EQ(symlink(text.c_str(), library.tree.file(name).c_str()), 0) << name;
    const std::vector<std::string> before = entries_beneath(dir);
    const std::map<std::string, std::string> contents = contents_beneath(dir);
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(in_dir(arg, dir));
    LaunchHooks hooks;
    if (!c.standard_output.empty()) {
        hooks.in_child = [path = library.tree.file(c.standard_output)] {
            const int file = open(path.c_str(), O_RDWR);
            if (file < 0 || dup2(file, STDOUT_FILENO) < 0)
                _exit(126);
            close(file);
        };
    }

    const ProgramResult result = run_jfifenc(args, "", hooks);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jfifenc: " + in_dir(c.message, dir) + "\n");
    EXPECT_EQ(result.out, "");
    // No file, no folder (--outdir or beneath it), no byte of a file changed.
    EXPECT_EQ(entries_beneath(dir), before);
    for (const auto& [name, bytes] : contents_beneath(dir))
        EXPECT_TRUE(contents.count(name) && contents.at(name) == bytes) << name << " has changed";
}

const std::string kSmallImage = to_pnm(patterned_image(4, 4, 3, 255), '6');

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryRefusal,
    testing::Values(
        RefusalCase{"TwoEndingsInOneFolder", {"ROOT/photos"},
                    "'ROOT/photos/sub/b.PPM' and 'ROOT/photos/sub/b.pgm' would both be written to "
                    "'ROOT/photos/sub/b.jpg'; nothing was converted",
                    {{"photos/sub/b.pgm", kSmallImage}}},
        RefusalCase{"TwoFoldersIntoOneOutdir", {"--outdir=ROOT/out", "ROOT/photos", "ROOT/elsewhere"},
                    "'ROOT/photos/a.ppm' and 'ROOT/elsewhere/a.ppm' would both be written to 'ROOT/out/a.jpg'; "
                    "nothing was converted",
                    {{"elsewhere/a.ppm", kSmallImage}}},
        RefusalCase{"FolderAndOneOfItsImages", {"--outdir=ROOT/out", "ROOT/photos", "ROOT/photos/a.ppm"},
                    "'ROOT/photos/a.ppm' and 'ROOT/photos/a.ppm' would both be written to 'ROOT/out/a.jpg'; "
                    "nothing was converted"},
        RefusalCase{"JpegNamedBesideAFolder", {"--outdir=ROOT/out", "ROOT/photos", "ROOT/photos/cam.jpg"},
                    "'ROOT/photos/cam.jpg' names a JPEG, not an image to convert; nothing was converted (name a "
                    "folder to convert only the images in it)"},
        RefusalCase{"JpegAmongImages", {"ROOT/photos/a.ppm", "ROOT/photos/cam.jpg", "ROOT/photos/with space.pgm"},
                    "'ROOT/photos/cam.jpg' names a JPEG, not an image to convert; nothing was converted (name a "
                    "folder to convert only the images in it)"},
        RefusalCase{"LogIsAnImage", {"--outdir=ROOT/out", "--log=ROOT/photos/sub/b.PPM", "ROOT/photos"},
                    "'ROOT/photos/sub/b.PPM' is both an input image and the log; nothing was converted"},
        RefusalCase{"LogIsAJpeg", {"--outdir=ROOT/out", "--log=ROOT/out/sub/deep/c.jpg", "ROOT/photos"},
                    "'ROOT/out/sub/deep/c.jpg' is both the log and the JPEG of 'ROOT/photos/sub/deep/c.pnm'; "
                    "nothing was converted"},
        RefusalCase{"LogIsATableFile", {"--outdir=ROOT/out", "--qtables=ROOT/t.txt", "--log=ROOT/t.txt", "ROOT/photos"},
                    "'ROOT/t.txt' is both the quantization table file and the log",
                    {{"t.txt", "1"}}},
        // --log given no value takes the first image as its name.
        RefusalCase{"LogValueForgotten", {"--outdir=ROOT/out", "--update", "--log", "ROOT/photos/a.ppm",
                                          "ROOT/photos/with space.pgm"},
                    "refusing to replace 'ROOT/photos/a.ppm', a PPM image, with the log: --log takes the log's name "
                    "(--log=FILE); nothing was converted"},
        RefusalCase{"LogOverAJpeg", {"--outdir=ROOT/out", "--log=ROOT/photos/cam.jpg", "ROOT/photos"},
                    "refusing to replace 'ROOT/photos/cam.jpg', a JPEG image, with the log: --log takes the log's "
                    "name (--log=FILE); nothing was converted"},
        RefusalCase{"LogOverACameraJpegInTheMetadataFolder",
                    {"--outdir=ROOT/out", "--metadata=ROOT/camera", "--log=ROOT/camera/IMG_1.jpg", "ROOT/photos"},
                    "the log 'ROOT/camera/IMG_1.jpg' would be written into 'ROOT/camera', the --metadata folder "
                    "camera JPEGs are read from; nothing was converted",
                    {{"camera/IMG_1.jpg", camera_jpeg()}}},
        RefusalCase{"NewLogInTheMetadataFolder",
                    {"--outdir=ROOT/out", "--metadata=ROOT/camera", "--log=ROOT/camera/run.jsonl", "ROOT/photos"},
                    "the log 'ROOT/camera/run.jsonl' would be written into 'ROOT/camera', the --metadata folder "
                    "camera JPEGs are read from; nothing was converted",
                    {{"camera/IMG_1.jpg", camera_jpeg()}}},
        RefusalCase{"LogOnStandardOutputOverAJpeg", {"--outdir=ROOT/out", "--log=-", "ROOT/photos"},
                    "refusing to write the log over standard output, a JPEG image; nothing was converted",
                    {}, {}, "photos/cam.jpg"},
        RefusalCase{"LogOnStandardOutputInTheMetadataFolder",
                    {"--outdir=ROOT/out", "--metadata=ROOT/camera", "--log=-", "ROOT/photos"},
                    "standard output, the log, is a file in 'ROOT/camera', the --metadata folder camera JPEGs are "
                    "read from; nothing was converted",
                    {{"camera/IMG_1.jpg", camera_jpeg()}, {"camera/notes.txt", "notes\n"}}, {}, "camera/notes.txt"},
        // A file already where a JPEG goes is replaced only when told, and
        // never when it holds an image.
        RefusalCase{"CameraJpegBesideItsImage", {"ROOT/photos"},
                    "'ROOT/photos/IMG_1.jpg' is already there; nothing was converted (--update replaces a JPEG this "
                    "program wrote that is older than its image, --overwrite replaces any file)",
                    {{"photos/IMG_1.ppm", kSmallImage}, {"photos/IMG_1.jpg", camera_jpeg()}}},
        RefusalCase{"CameraJpegWithUpdate", {"--update", "ROOT/photos"},
                    "'ROOT/photos/IMG_1.jpg' is already there and not a JPEG this program wrote, the only kind "
                    "--update replaces; nothing was converted (--overwrite replaces any file)",
                    {{"photos/IMG_1.ppm", kSmallImage}, {"photos/IMG_1.jpg", camera_jpeg()}}},
        RefusalCase{"SeveralFilesAlreadyThere", {"--outdir=ROOT/out", "ROOT/photos"},
                    "'ROOT/out/a.jpg', 'ROOT/out/caf\xc3\xa9.jpg', 'ROOT/out/sub/b.jpg' and 1 more are already "
                    "there; nothing was converted (--update replaces a JPEG this program wrote that is older than "
                    "its image, --overwrite replaces any file)",
                    {{"out/a.jpg", "x"}, {"out/caf\xc3\xa9.jpg", "x"}, {"out/sub/b.jpg", "x"},
                     {"out/with space.jpg", "x"}}},
        RefusalCase{"JpegLinkedToAnImageOutside", {"ROOT/photos"},
                    "refusing to replace 'ROOT/photos/a.jpg', a PPM image, with the JPEG of 'ROOT/photos/a.ppm'; "
                    "nothing was converted",
                    {}, {{"photos/a.jpg", "../elsewhere/e.ppm"}}},
        RefusalCase{"JpegLinkedToAnImageOutsideOverwrite", {"--overwrite", "ROOT/photos"},
                    "refusing to replace 'ROOT/photos/a.jpg', a PPM image, with the JPEG of 'ROOT/photos/a.ppm'; "
                    "nothing was converted",
                    {}, {{"photos/a.jpg", "../elsewhere/e.ppm"}}},
        RefusalCase{"PpmWhereTheJpegGoesUpdate", {"--update", "--outdir=ROOT/out", "ROOT/photos"},
                    "refusing to replace 'ROOT/out/a.jpg', a PPM image, with the JPEG of 'ROOT/photos/a.ppm'; "
                    "nothing was converted",
                    {{"out/a.jpg", kSmallImage}}},
        RefusalCase{"LogInAMissingFolder", {"--outdir=ROOT/out", "--log=ROOT/none/run.jsonl", "ROOT/photos"},
                    "cannot open the log 'ROOT/none/run.jsonl': No such file or directory"},
        // --log given no value takes a folder as its name: refused before
        // --outdir is made, as a missing folder is.
        RefusalCase{"LogIsAFolder", {"--outdir=ROOT/out", "--log", "ROOT/photos/sub", "ROOT/photos"},
                    "cannot open the log 'ROOT/photos/sub': Is a directory"},
        RefusalCase{"OverwriteWithOneImage", {"--overwrite", "--output=ROOT/x.jpg", "ROOT/photos/a.ppm"},
                    "--overwrite applies to several images (a folder, several files, --outdir or --files0-from); "
                    "for one image, add --outdir=DIR"},
        RefusalCase{"UpdateWithOneImage", {"--update", "ROOT/photos/a.ppm"},
                    "--update applies to several images (a folder, several files, --outdir or --files0-from); "
                    "for one image, add --outdir=DIR"},
        RefusalCase{"LogWithOneImage", {"--log=ROOT/log", "ROOT/photos/a.ppm"},
                    "--log applies to several images (a folder, several files, --outdir or --files0-from); "
                    "for one image, add --outdir=DIR"},
        RefusalCase{"UnreadableOutdirParent", {"--outdir=ROOT/photos/a.ppm/out", "ROOT/photos"},
                    "--outdir 'ROOT/photos/a.ppm/out': Not a directory"}),
    case_names::by_name);

// Permissions do not deny root: a row about them runs the program as
// nobody, from a copy that nobody may reach, over a tree nobody may read
// and write (the scratch folder opened to every user).
void run_as_nobody()
{
    if (geteuid() != 0)
        return;
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(126);
}

// The shallowest path on the way to deep that the system refuses as too
// long, found by asking it, not by our own arithmetic.
std::string first_too_long(const std::string& top, const std::vector<std::string>& components)
{
    std::string path = top;
    for (const std::string& component : components) {
        path += "/" + component;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 && errno == ENAMETOOLONG)
            return path;
    }
    return "";
}

// Makes photos/zz/ a chain of folders whose path runs past PATH_MAX, with an
// image at its bottom; returns the entry the walk cannot reach.
std::string make_too_deep(const Library& library)
{
    const std::string top = library.photos + "/zz";
    ::mkdir(top.c_str(), 0755);
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<std::string> components;
    for (int depth = 0; depth < 20 && folder >= 0; ++depth) {
        components.push_back(std::string(250, static_cast<char>('a' + depth)));
        mkdirat(folder, components.back().c_str(), 0755);
        const int next = openat(folder, components.back().c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = next;
    }
    if (folder >= 0) {
        const int image = openat(folder, "deep.ppm", O_WRONLY | O_CREAT, 0644);
        const std::string bytes = library.images[0].bytes;
        EXPECT_EQ(write(image, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(image);
        close(folder);
    }
    components.push_back("deep.ppm");
    return first_too_long(top, components);
}

// A folder of the tree that cannot be read, entered or reached is named on
// standard error where the walk meets it, has its failed line in the log,
// counts as an image that failed, and the rest of the tree is converted.
struct UnreadableCase {
    const char* name;
    std::function<std::string(const Library&)> prepare;  // returns the entry that cannot be read
    const char* reason;
    bool as_nobody;
    mode_t restore = 0;  // the mode the entry gets back, for the clean-up; 0: none
};

class LibraryUnreadable : public testing::TestWithParam<UnreadableCase> {};

TEST_P(LibraryUnreadable, NamedCountedAndTheRestConverted)
{
    const UnreadableCase& c = GetParam();
    Library library;
    const std::string entry = c.prepare(library);
    ASSERT_FALSE(entry.empty());
    const std::string out = library.tree.file("out");
    const std::string log = library.tree.file("run.jsonl");
    LaunchHooks hooks;
    hooks.deadline_seconds = 60;
    if (c.as_nobody) {
        ASSERT_EQ(chmod(library.tree.root.path().c_str(), 0777), 0);
        hooks.program = jfifenc_program_for_every_user();
        hooks.in_child = [] { run_as_nobody(); };
    }

    const ProgramResult result = run_jfifenc({"--jobs=2", "--log=" + log, "--outdir=" + out, library.photos}, "", hooks);
    if (c.restore)
        chmod(entry.c_str(), c.restore);

    std::vector<std::string> converted;
    for (const TreeImage& image : library.images)
        if (!library.image(image).starts_with(entry + "/"))
            converted.push_back(image.jpeg);
    const std::string total = std::to_string(converted.size() + 1);
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(as_logged(result.err), as_logged("jfifenc: " + shown(entry) + ": " + c.reason + "\n" +
                                               "jfifenc: 1 of " + total + " images failed\n"));
    for (const TreeImage& image : library.images) {
        const std::string jpeg = out + "/" + image.jpeg;
        if (std::find(converted.begin(), converted.end(), image.jpeg) == converted.end()) {
            EXPECT_EQ(access(jpeg.c_str(), F_OK), -1) << jpeg;
            continue;
        }
        const ProgramResult alone = run_jfifenc({library.image(image)});
        EXPECT_TRUE(file_contents(jpeg) == alone.out) << jpeg;
    }
    std::string fault;
    const auto records = parse_json_lines(file_contents(log), &fault);
    ASSERT_TRUE(records) << fault;
    EXPECT_EQ(std::to_string(records->size()), total);
    size_t failed = 0;
    for (const JsonObject& record : *records) {
        if (record.at("status").text != "failed")
            continue;
        ++failed;
        EXPECT_EQ(record.at("input").text, entry);
        EXPECT_EQ(record.at("output").kind, JsonValue::Kind::null);
        EXPECT_EQ(record.at("message").text, "jfifenc: " + entry + ": " + c.reason + "\n");
        EXPECT_EQ(record.at("bytes_out").number, 0u);
    }
    EXPECT_EQ(failed, 1u);
    if (entry.size() >= 4096)
        run_program({"/bin/rm", "-rf", library.photos + "/zz"});
}

INSTANTIATE_TEST_SUITE_P(
    Walk, LibraryUnreadable,
    testing::Values(
        // chmod -R 644: listed, but none of its entries can be looked at.
        UnreadableCase{"FolderThatCannotBeEntered",
                       [](const Library& library) {
                           const std::string sub = library.photos + "/sub";
                           chmod(sub.c_str(), 0644);
                           return sub;
                       },
                       "cannot enter the folder: Permission denied", true, 0755},
        // lost+found on a card: another user's, mode 700.
        UnreadableCase{"FolderThatCannotBeRead",
                       [](const Library& library) {
                           const std::string found = library.photos + "/lost+found";
                           ::mkdir(found.c_str(), 0700);
                           put_file_contents(found + "/#12.ppm", library.images[0].bytes);
                           if (geteuid() != 0)
                               chmod(found.c_str(), 0);
                           return found;
                       },
                       "cannot read the folder: Permission denied", true, 0700},
        UnreadableCase{"PathLongerThanTheSystemTakes", make_too_deep, "cannot be reached: File name too long",
                       false}),
    case_names::by_name);

// A folder named that cannot be read or entered is the whole run's fault:
// nothing is converted.
TEST(LibraryUnreadableTop, NamedFolderStaysFatal)
{
    for (const mode_t mode : {mode_t(0), mode_t(0644)}) {
        Library library;
        ASSERT_EQ(chmod(library.tree.root.path().c_str(), 0777), 0);
        ASSERT_EQ(chmod(library.photos.c_str(), mode), 0);
        LaunchHooks hooks;
        hooks.program = jfifenc_program_for_every_user();
        hooks.in_child = [] { run_as_nobody(); };
        const ProgramResult result = run_jfifenc({"--outdir=" + library.tree.file("out"), library.photos}, "", hooks);
        chmod(library.photos.c_str(), 0755);
        EXPECT_EQ(result.exit_status, 1) << std::oct << mode;
        EXPECT_EQ(result.err, "jfifenc: cannot read the folder '" + library.photos + "': Permission denied\n")
            << std::oct << mode;
        EXPECT_EQ(access(library.tree.file("out").c_str(), F_OK), -1);
    }
}

// A log the user may not write (another user's file, or a new one in
// another user's folder) fails before --outdir is made, with the message
// opening it gives.
TEST(LibraryLog, UnwritableLogFailsBeforeTheOutdirIsMade)
{
    for (const char* log : {"theirs.jsonl", "theirs/run.jsonl"}) {
        Library library;
        ASSERT_EQ(chmod(library.tree.root.path().c_str(), 0777), 0);
        ::mkdir(library.tree.file("theirs").c_str(), 0755);
        put_file_contents(library.tree.file("theirs.jsonl"), "kept\n");
        LaunchHooks hooks;
        hooks.program = jfifenc_program_for_every_user();
        hooks.in_child = [] { run_as_nobody(); };
        const std::string path = library.tree.file(log);
        const ProgramResult result =
            run_jfifenc({"--outdir=" + library.tree.file("out"), "--log=" + path, library.photos}, "", hooks);
        EXPECT_EQ(result.exit_status, 1) << log;
        EXPECT_EQ(result.err, "jfifenc: cannot open the log '" + path + "': Permission denied\n");
        EXPECT_EQ(access(library.tree.file("out").c_str(), F_OK), -1) << log;
        EXPECT_EQ(file_contents(library.tree.file("theirs.jsonl")), "kept\n");
    }
}

// Only regular files, and links to them, are opened from a walk: a FIFO
// would hold the run for ever, a device be read without end. They are
// skipped and counted, whatever their names.
TEST(LibraryWalk, FifosSocketsAndDevicesNamedLikeImagesAreSkipped)
{
    Library library;
    const std::string special = library.photos + "/special";
    ::mkdir(special.c_str(), 0755);
    put_file_contents(special + "/ok.ppm", library.images[0].bytes);
    ASSERT_EQ(mkfifo((special + "/pipe.ppm").c_str(), 0644), 0);
    ASSERT_EQ(symlink("pipe.ppm", (special + "/to-pipe.pgm").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (special + "/zero.pam").c_str()), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = special + "/socket.pnm";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    LaunchHooks hooks;
    hooks.deadline_seconds = 30;

    const ProgramResult result =
        run_jfifenc({"--verbose", "--outdir=" + library.tree.file("out"), special}, "", hooks);
    close(sock);

    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "jfifenc: " + special + ": 1 image found, 4 other entries skipped");
    EXPECT_EQ(files_beneath(library.tree.file("out")), std::vector<std::string>{"ok.jpg"});
}

// One of each: the counts of a folder's line are singular.
TEST(LibraryWalk, CountsOfOneAreSingular)
{
    ScratchTree tree;
    const std::string folder = tree.file("one");
    ::mkdir(folder.c_str(), 0755);
    put_file_contents(folder + "/a.ppm", kSmallImage);
    put_file_contents(folder + "/notes.txt", "text\n");
    const ProgramResult result = run_jfifenc({"--verbose", "--outdir=" + tree.file("out"), folder});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(lines_of(result.err).front(), "jfifenc: " + folder + ": 1 image found, 1 other entry skipped");
}

// The folders a run makes under --outdir for images that all failed are
// not left behind empty; a folder with a JPEG, and one the user made, stay.
TEST(LibraryOutdir, NoEmptyFolderLeftForFailedImages)
{
    Library library;
    const std::string cut = library.images[0].bytes.substr(0, 20);
    for (const char* folder : {"photos/bad", "photos/bad/deeper", "photos/mixed"})
        ::mkdir(library.tree.file(folder).c_str(), 0755);
    put_file_contents(library.photos + "/bad/x.ppm", cut);
    put_file_contents(library.photos + "/bad/deeper/y.ppm", cut);
    put_file_contents(library.photos + "/mixed/cut.ppm", cut);
    put_file_contents(library.photos + "/mixed/ok.ppm", library.images[0].bytes);
    const std::string out = library.tree.file("out");
    ::mkdir(out.c_str(), 0755);
    ::mkdir((out + "/mine").c_str(), 0755);

    const ProgramResult result = run_jfifenc({"--jobs=3", "--outdir=" + out, library.photos});

    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(access((out + "/bad").c_str(), F_OK), -1) << "made for failed images only";
    EXPECT_EQ(access((out + "/mixed/ok.jpg").c_str(), F_OK), 0);
    EXPECT_EQ(access((out + "/mine").c_str(), F_OK), 0) << "the user's own empty folder";
}

// An image saved again while its conversion runs: the run holds before its
// JPEG goes into place (a preloaded rename waits for the test), the test
// saves the image meanwhile, and the next --update must convert it again,
// since its JPEG shows the picture as it was. One saved over in place while
// the JPEG was being written (dated before the JPEG's last write), one
// replaced by a file dated earlier (a restored copy); untouched, the JPEG
// stays newer and is skipped.
enum class Save { untouched, written_in_place, replaced_by_an_older_copy };

struct SavedCase {
    const char* name;
    Save save;
};

class LibraryUpdateMidConversion : public testing::TestWithParam<SavedCase> {};

TEST_P(LibraryUpdateMidConversion, NextUpdateConvertsWhatChanged)
{
    if (jfifenc_sanitized())
        GTEST_SKIP() << "the sanitizers' runtime would have to be preloaded first";
    const SavedCase& c = GetParam();
    ScratchTree tree;
    const std::string photos = tree.file("photos");
    const std::string out = tree.file("out");
    const std::string image = photos + "/a.ppm";
    const std::string hold = tree.file("hold");
    ::mkdir(photos.c_str(), 0755);
    const std::string before = to_pnm(patterned_image(24, 16, 3, 255), '6');
    const std::string after = to_pnm(patterned_image(24, 16, 1, 255), '5');
    put_file_contents(image, before);
    const time_t base = 1700000000;
    set_mtime(image, base);

    std::thread saver;
    bool held = false;
    LaunchHooks hooks;
    hooks.deadline_seconds = 60;
    hooks.in_child = [&hold] {
        setenv("LD_PRELOAD", JFIFENC_HELD_COMMITS, 1);
        setenv("JFIFENC_HOLD", hold.c_str(), 1);
    };
    hooks.started = [&](pid_t) {
        saver = std::thread([&] {
            held = wait_for([&] { return access(hold.c_str(), F_OK) == 0; }, 20000);
            if (c.save == Save::written_in_place) {
                // Saved while the JPEG was being written: dated just before
                // the JPEG's last write, which its temporary shows.
                put_file_contents(image, after);
                for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(out)) {
                    struct stat temporary;
                    if (entry.path().filename().string().starts_with(".jfifenc.") &&
                        stat(entry.path().c_str(), &temporary) == 0) {
                        const timespec times[2] = {{0, UTIME_OMIT},
                                                   {temporary.st_mtim.tv_sec - 1, temporary.st_mtim.tv_nsec}};
                        utimensat(AT_FDCWD, image.c_str(), times, 0);
                    }
                }
            }
            if (c.save == Save::replaced_by_an_older_copy) {
                put_file_contents(image + ".saving", after);
                set_mtime(image + ".saving", base - 1000);
                rename((image + ".saving").c_str(), image.c_str());
            }
            unlink(hold.c_str());
        });
    };
    const ProgramResult first = run_jfifenc({"--outdir=" + out, photos}, "", hooks);
    saver.join();
    ASSERT_TRUE(held) << "the run never reached its rename";
    ASSERT_EQ(first.exit_status, 0) << first.err;
    // The JPEG is of the picture that was read.
    EXPECT_TRUE(file_contents(out + "/a.jpg") == run_jfifenc({}, before).out);
    struct stat image_status, jpeg_status;
    ASSERT_EQ(stat(image.c_str(), &image_status), 0);
    ASSERT_EQ(stat((out + "/a.jpg").c_str(), &jpeg_status), 0);
    const auto at = [](const struct stat& s) { return std::make_pair(s.st_mtim.tv_sec, s.st_mtim.tv_nsec); };
    if (c.save == Save::untouched)
        EXPECT_GT(at(jpeg_status), at(image_status));
    else
        EXPECT_LT(at(jpeg_status), at(image_status)) << "the JPEG must not look newer than the saved image";

    const ProgramResult again = run_jfifenc({"--update", "--verbose", "--outdir=" + out, photos});

    ASSERT_EQ(again.exit_status, 0) << again.err;
    const bool skipped = again.err.find(": skipped, ") != std::string::npos;
    EXPECT_EQ(skipped, c.save == Save::untouched) << again.err;
    EXPECT_TRUE(file_contents(out + "/a.jpg") == run_jfifenc({}, c.save == Save::untouched ? before : after).out);
}

INSTANTIATE_TEST_SUITE_P(Saves, LibraryUpdateMidConversion,
                         testing::Values(SavedCase{"Untouched", Save::untouched},
                                         SavedCase{"WrittenInPlace", Save::written_in_place},
                                         SavedCase{"ReplacedByAnOlderCopy", Save::replaced_by_an_older_copy}),
                         case_names::by_name);

}  // namespace photo_library_e2e
