// The manual page and the example parameter files under docs/: the page
// renders without a formatter warning and documents every option --help
// lists (and no other), and each example file, given to the converter, ends
// up in the JPEG exactly as the file writes it. The examples of the README
// and of the pages under docs/, and the manual page's for docs/examples, run
// as written; so does the README's recipe for many machines, through a
// stand-in for ssh.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/pnm_builder.h"
#include "support/run_program.h"

namespace {

using case_names::PrintTo;

const std::string kSourceDir = JFIFENC_SOURCE_DIR;
const std::string kManualPage = kSourceDir + "/docs/jfifenc.1";
const std::string kExamples = kSourceDir + "/docs/examples/";
const std::string kSample = kExamples + "sample.ppm";

std::string read_source_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_executable(const std::string& path)
{
    return access(path.c_str(), X_OK) == 0;
}

// ---- The manual page ----

// How to run the formatter: groff itself, or man when only man is there.
struct Formatter {
    std::vector<std::string> check_warnings;  // renders to nowhere, warnings on stderr
    std::vector<std::string> render_text;     // plain text on stdout
};

std::optional<Formatter> find_formatter()
{
    if (is_executable("/usr/bin/groff"))
        return Formatter{{"/usr/bin/groff", "-man", "-Tutf8", "-ww", "-z", kManualPage},
                         // -c with b, o, u: no escape sequences, no overstriking.
                         {"/usr/bin/groff", "-man", "-Tutf8", "-P-cbou", kManualPage}};
    if (is_executable("/usr/bin/man")) {
        const std::vector<std::string> man = {"/usr/bin/env", "MANPAGER=cat", "MANWIDTH=80",
                                              "/usr/bin/man", "--warnings=w", "-l", kManualPage};
        return Formatter{man, man};
    }
    return std::nullopt;
}

// The body of a rendered section: the lines after its heading, up to the
// next heading (a line that starts with a capital letter).
std::string rendered_section(const std::string& page, const std::string& heading)
{
    std::string body;
    bool inside = false;
    for (const std::string& line : lines_of(page)) {
        if (inside && !line.empty() && std::isupper(static_cast<unsigned char>(line[0])))
            break;
        if (inside)
            body += line + "\n";
        if (line == heading)
            inside = true;
    }
    return body;
}

// Every "--name" in a text, name being lower-case letters; pattern is the
// way two dashes are written in it.
std::set<std::string> option_names(const std::string& text, const std::string& dashes)
{
    std::set<std::string> names;
    const std::regex pattern(dashes + "([a-z]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// The options the page gives an entry of their own: the tag lines that
// follow ".TP" between ".SH OPTIONS" and the next ".SH".
std::set<std::string> documented_options(const std::string& source)
{
    std::set<std::string> names;
    bool in_options = false;
    bool tag_next = false;
    for (const std::string& line : lines_of(source)) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line == ".SH OPTIONS";
            continue;
        }
        if (!in_options)
            continue;
        if (tag_next) {
            for (const std::string& name : option_names(line, R"(\\-\\-)"))
                names.insert(name);
        }
        tag_next = line == ".TP";
    }
    return names;
}

std::set<std::string> help_options()
{
    const ProgramResult help = run_jfifenc({"--help"});
    EXPECT_EQ(help.exit_status, 0) << help.err;
    return option_names(help.out, "--");
}

TEST(ManualPage, RendersWithoutWarnings)
{
    const auto formatter = find_formatter();
    if (!formatter)
        GTEST_SKIP() << "neither groff nor man is installed";
    const ProgramResult result = run_program(formatter->check_warnings);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

// The sections a reader looks for, in the order they come.
const char* const kSections[] = {"NAME",     "SYNOPSIS",    "DESCRIPTION", "OPTIONS",  "FILE FORMATS",
                                 "EXIT STATUS", "EXAMPLES", "DIAGNOSTICS", "SEE ALSO"};

TEST(ManualPage, HasEverySectionInOrder)
{
    const auto formatter = find_formatter();
    if (!formatter)
        GTEST_SKIP() << "neither groff nor man is installed";
    const ProgramResult page = run_program(formatter->render_text);
    ASSERT_EQ(page.exit_status, 0) << page.err;

    std::vector<std::string> headings;
    for (const std::string& line : lines_of(page.out))
        for (const char* section : kSections)
            if (line == section)
                headings.push_back(line);
    EXPECT_EQ(headings, std::vector<std::string>(std::begin(kSections), std::end(kSections)));
}

TEST(ManualPage, DocumentsEveryOptionTheHelpLists)
{
    const auto formatter = find_formatter();
    if (!formatter)
        GTEST_SKIP() << "neither groff nor man is installed";
    const std::set<std::string> listed = help_options();
    // A parse that found nothing would make the comparison below vacuous.
    for (const char* core : {"quality", "progressive", "help", "version"})
        ASSERT_TRUE(listed.count(core)) << "--" << core << " not found in the --help text";

    // An entry of its own in the source, and there in the rendered text: a
    // mention inside another option's entry is not enough.
    const std::set<std::string> documented = documented_options(read_source_file(kManualPage));
    const ProgramResult page = run_program(formatter->render_text);
    ASSERT_EQ(page.exit_status, 0) << page.err;
    const std::set<std::string> rendered = option_names(rendered_section(page.out, "OPTIONS"), "--");
    for (const std::string& name : listed) {
        EXPECT_TRUE(documented.count(name)) << "--" << name << " has no entry in the page's OPTIONS";
        EXPECT_TRUE(rendered.count(name)) << "--" << name << " is missing from the rendered OPTIONS";
    }
}

TEST(ManualPage, DocumentsNoOptionTheHelpLeavesOut)
{
    const std::set<std::string> listed = help_options();
    const std::set<std::string> documented = documented_options(read_source_file(kManualPage));
    ASSERT_TRUE(documented.count("quality")) << "no option entries found in the page's source";
    for (const std::string& name : documented)
        EXPECT_TRUE(listed.count(name)) << "--" << name << " has an entry in the page but not in --help";
}


// The version is written once, in CMakeLists.txt, and the program prints it;
// the manual page's title line and the package's changelog are written by hand
// and must follow.
TEST(Version, ManualPageAndPackageAgreeWithTheProgram)
{
    const ProgramResult run = run_jfifenc({"--version"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::smatch printed;
    ASSERT_TRUE(std::regex_search(run.out, printed, std::regex("^jfifenc ([0-9][^ \n]*)")))
        << "--version printed: " << run.out;
    const std::string version = printed[1];

    std::smatch title;
    const std::string page = read_source_file(kManualPage);
    ASSERT_TRUE(std::regex_search(page, title, std::regex("\n\\.TH [^\n]*\"jfifenc ([^\"]*)\"")))
        << "no .TH line naming the version in " << kManualPage;
    EXPECT_EQ(title[1], version) << "the manual page's title line";

    std::smatch entry;
    const std::string changelog = read_source_file(kSourceDir + "/debian/changelog");
    ASSERT_TRUE(std::regex_search(changelog, entry, std::regex("^jfifenc \\(([^)]*)\\)")))
        << "debian/changelog does not start with a jfifenc entry";
    EXPECT_EQ(entry[1], version) << "the newest debian/changelog entry";
}
// ---- The example parameter files ----

// The numbers of a parameter file, "#" comments dropped; anything else than
// white space and unsigned numbers fails the test, since the examples keep
// to the plainest layout.
std::vector<int> numbers_of(const std::string& text)
{
    std::vector<int> numbers;
    for (const std::string& line : lines_of(text)) {
        std::istringstream words(line.substr(0, line.find('#')));
        for (std::string word; words >> word;) {
            if (word.find_first_not_of("0123456789") != std::string::npos) {
                ADD_FAILURE() << "not a number: '" << word << "'";
                continue;
            }
            numbers.push_back(std::stoi(word));
        }
    }
    return numbers;
}

std::string without_comments(const std::string& text)
{
    std::string kept;
    for (const std::string& line : lines_of(text))
        kept += line.substr(0, line.find('#')) + "\n";
    return kept;
}

void tables_as_written(const std::string& jpeg)
{
    const std::vector<int> numbers = numbers_of(read_source_file(kExamples + "tables.txt"));
    ASSERT_EQ(numbers.size(), 2u * 64) << "the example holds a luminance and a chrominance table";

    const std::vector<QuantTable> tables = quant_tables(jpeg);
    ASSERT_EQ(tables.size(), 2u);
    for (const QuantTable& table : tables) {
        ASSERT_TRUE(table.slot == 0 || table.slot == 1) << "slot " << table.slot;
        const std::vector<int> written(numbers.begin() + table.slot * 64,
                                       numbers.begin() + (table.slot + 1) * 64);
        for (int value : written)
            EXPECT_TRUE(value >= 1 && value <= 255) << "slot " << table.slot << " holds " << value;
        EXPECT_EQ(table.precision, 0) << "slot " << table.slot;
        EXPECT_EQ(natural_order(table.values_zigzag), written) << "slot " << table.slot;
    }
}

// One entry of the script as component indices and Ss, Se, Ah, Al.
struct ScriptEntry {
    std::vector<int> components;
    std::vector<int> band{0, 63, 0, 0};
};

std::vector<ScriptEntry> parse_script(const std::string& text)
{
    std::vector<ScriptEntry> entries;
    std::istringstream in(without_comments(text));
    for (std::string entry; std::getline(in, entry, ';');) {
        if (entry.find_first_not_of(" \t\r\n") == std::string::npos)
            continue;
        const size_t colon = entry.find(':');
        ScriptEntry parsed;
        parsed.components = numbers_of(entry.substr(0, colon));
        if (colon != std::string::npos)
            parsed.band = numbers_of(entry.substr(colon + 1));
        EXPECT_EQ(parsed.band.size(), 4u) << "entry '" << entry << "'";
        entries.push_back(parsed);
    }
    return entries;
}

void scans_as_scripted(const std::string& jpeg)
{
    const std::vector<ScriptEntry> script = parse_script(read_source_file(kExamples + "progressive.scans"));
    ASSERT_GE(script.size(), 2u);

    const FrameHeader frame = frame_header(jpeg);
    EXPECT_EQ(frame.marker, 0xC2) << "not a progressive frame";
    ASSERT_EQ(frame.components.size(), 3u);

    const std::vector<ScanHeader> scans = scan_headers(jpeg);
    ASSERT_EQ(scans.size(), script.size());
    for (size_t i = 0; i < scans.size(); ++i) {
        std::vector<int> ids;
        for (int index : script[i].components) {
            ASSERT_TRUE(index >= 0 && index < 3) << "scan " << i;
            ids.push_back(frame.components[index].id);
        }
        EXPECT_EQ(scans[i].component_ids, ids) << "scan " << i;
        EXPECT_EQ((std::vector<int>{scans[i].ss, scans[i].se, scans[i].ah, scans[i].al}), script[i].band)
            << "scan " << i;
    }
}

unsigned big_endian(const std::string& bytes, size_t at, size_t size)
{
    unsigned value = 0;
    for (size_t i = 0; i < size; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

unsigned tiff_number(const std::string& tiff, size_t at, size_t size)
{
    if (tiff.compare(0, 2, "MM") == 0)
        return big_endian(tiff, at, size);
    unsigned value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(tiff.at(at + i));
    return value;
}

void exif_as_filed(const std::string& jpeg)
{
    const std::string file = read_source_file(kExamples + "exif.bin");
    ASSERT_GE(file.size(), 2u);
    const unsigned length = big_endian(file, 0, 2);
    ASSERT_EQ(length, file.size()) << "the length field counts the whole file";
    const std::string payload = file.substr(2);

    std::vector<std::string> app1;
    for (const JpegSegment& segment : parse_segments(jpeg))
        if (segment.marker == 0xE1)
            app1.emplace_back(segment.payload.begin(), segment.payload.end());
    ASSERT_EQ(app1.size(), 1u);
    EXPECT_EQ(app1[0], payload);

    // What the example promises: an Exif identifier and a TIFF header whose
    // first image file directory lies inside the block.
    ASSERT_GE(payload.size(), 6u + 8u);
    EXPECT_EQ(payload.substr(0, 6), std::string("Exif\0\0", 6));
    const std::string tiff = payload.substr(6);
    ASSERT_TRUE(tiff.compare(0, 2, "MM") == 0 || tiff.compare(0, 2, "II") == 0);
    EXPECT_EQ(tiff_number(tiff, 2, 2), 42u);
    const unsigned ifd = tiff_number(tiff, 4, 4);
    ASSERT_LE(ifd + 2, tiff.size());
    const unsigned entries = tiff_number(tiff, ifd, 2);
    EXPECT_LE(ifd + 2 + 12 * entries + 4, tiff.size()) << "the IFD runs past the block";
}

void xmp_as_filed(const std::string& jpeg)
{
    const std::string packet = read_source_file(kExamples + "photo.xmp");
    ASSERT_TRUE(packet.starts_with("<?xpacket begin=")) << "the example is an XMP packet";
    std::vector<std::string> app1;
    for (const JpegSegment& segment : parse_segments(jpeg))
        if (segment.marker == 0xE1)
            app1.emplace_back(segment.payload.begin(), segment.payload.end());
    ASSERT_EQ(app1.size(), 1u);
    EXPECT_EQ(app1[0], std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
}

struct ExampleCase {
    const char* name;
    std::vector<std::string> args;  // the sample image is appended
    void (*check)(const std::string& jpeg);
};

const ExampleCase example_cases[] = {
    {"QuantizationTables", {"--qtables=" + kExamples + "tables.txt"}, tables_as_written},
    {"ProgressiveScript", {"--scans=" + kExamples + "progressive.scans", "--progressive"}, scans_as_scripted},
    {"ExifBlock", {"--exif=" + kExamples + "exif.bin"}, exif_as_filed},
    {"XmpPacket", {"--xmp=" + kExamples + "photo.xmp"}, xmp_as_filed},
};

// Names the case in failure reports instead of dumping its bytes.
void PrintTo(const ExampleCase& example, std::ostream* out)
{
    *out << example.name;
}

class ExampleFile : public testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleFile, ReachesTheJpegAsWritten)
{
    std::vector<std::string> args = GetParam().args;
    args.push_back(kSample);
    const ProgramResult result = run_jfifenc(args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const DecodedImage image = decode_jpeg(result.out);
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 96);
    GetParam().check(result.out);
}

INSTANTIATE_TEST_SUITE_P(Docs, ExampleFile, testing::ValuesIn(example_cases),
                         case_names::by_name);

// ---- The examples of the README and the manual page ----

namespace documented_commands {

namespace fs = std::filesystem;

// A scratch copy of what the examples read from the source tree
// (docs/examples/), with a directory holding "jfifenc", which runs the
// program under test, to put first on the PATH. Removed whole.
class ScratchTree {
public:
    ScratchTree()
    {
        std::string pattern = (fs::temp_directory_path() / "jfifenc-docs-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        fs::create_directories(root_ / "docs");
        fs::copy(kExamples, root_ / "docs" / "examples", fs::copy_options::recursive);
        fs::create_directories(root_ / "bin");
        std::ofstream script(root_ / "bin" / "jfifenc");
        script << "#!/bin/sh\nexec";
        for (const std::string& word : jfifenc_command({}))
            script << " '" << word << "'";
        script << " \"$@\"\n";
        script.close();
        fs::permissions(root_ / "bin" / "jfifenc", fs::perms::owner_all);
    }
    ~ScratchTree()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    fs::path root() const { return root_; }

    // Runs command with sh in directory (relative to the root), the program
    // first on the PATH, and the variables of environment set.
    ProgramResult run(const std::string& command, const std::string& directory = ".",
                      const std::vector<std::pair<std::string, std::string>>& environment = {}) const
    {
        const std::string where = (root_ / directory).string();
        const std::string path = (root_ / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        LaunchHooks hooks;
        hooks.in_child = [where, path, environment] {
            if (chdir(where.c_str()) != 0)
                _exit(126);
            setenv("PATH", path.c_str(), 1);
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
        };
        hooks.deadline_seconds = 120;
        return run_program({"/bin/sh", "-c", command}, "", hooks);
    }

    // The JPEG files a command left empty, as a failed redirection leaves them.
    std::vector<std::string> empty_jpegs() const
    {
        std::vector<std::string> empty;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_))
            if (entry.is_regular_file() && entry.path().extension() == ".jpg" && entry.file_size() == 0)
                empty.push_back(fs::relative(entry.path(), root_).string());
        return empty;
    }

private:
    fs::path root_;
};

// The commands of a block of shell lines: comments and blank lines left
// out, a line ending in "|" or "\\" joined to the next.
std::vector<std::string> commands_of(const std::vector<std::string>& lines)
{
    std::vector<std::string> commands;
    std::string pending;
    for (const std::string& line : lines) {
        const size_t start = line.find_first_not_of(" \t");
        if (pending.empty() && (start == std::string::npos || line[start] == '#'))
            continue;
        pending += pending.empty() ? line : "\n" + line;
        const size_t end = line.find_last_not_of(" \t");
        if (end != std::string::npos && (line[end] == '|' || line[end] == '\\'))
            continue;
        commands.push_back(pending);
        pending.clear();
    }
    if (!pending.empty())
        commands.push_back(pending);
    return commands;
}

struct ShellBlock {
    std::string page;                // relative to the top of the tree
    int line;                        // of the opening fence, from 1
    std::vector<std::string> lines;  // between the fences
    std::string needs;               // what its "# needs:" first line names; empty: none
};

// The pages whose examples run: the README and every page under docs/.
std::vector<std::string> documentation_pages()
{
    std::vector<std::string> pages = {"README.md"};
    std::vector<std::string> under_docs;
    for (const fs::directory_entry& entry : fs::directory_iterator(kSourceDir + "/docs"))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            under_docs.push_back("docs/" + entry.path().filename().string());
    std::sort(under_docs.begin(), under_docs.end());
    pages.insert(pages.end(), under_docs.begin(), under_docs.end());
    return pages;
}

// The ```sh blocks of a page.
std::vector<ShellBlock> shell_blocks(const std::string& page)
{
    std::vector<ShellBlock> blocks;
    const std::vector<std::string> lines = lines_of(read_source_file(kSourceDir + "/" + page));
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!inside && lines[i] == "```sh") {
            inside = true;
            blocks.push_back({page, static_cast<int>(i + 1), {}, ""});
        } else if (inside && lines[i] == "```") {
            inside = false;
        } else if (inside) {
            ShellBlock& block = blocks.back();
            if (block.lines.empty() && lines[i].starts_with("# needs:"))
                block.needs = lines[i].substr(std::string("# needs:").size());
            block.lines.push_back(lines[i]);
        }
    }
    EXPECT_FALSE(inside) << "a ```sh block of " << page << " is not closed";
    return blocks;
}

std::vector<ShellBlock> documented_shell_blocks()
{
    std::vector<ShellBlock> blocks;
    for (const std::string& page : documentation_pages())
        for (ShellBlock& block : shell_blocks(page))
            blocks.push_back(std::move(block));
    return blocks;
}

// Every example that needs nothing more than the source tree runs as
// written, from the top of a copy of it, and succeeds; the others say what
// they need in their first line.
TEST(ReadmeExamples, RunAsWrittenFromTheTopOfTheTree)
{
    const ScratchTree tree;
    std::map<std::string, int> run;
    for (const ShellBlock& block : documented_shell_blocks()) {
        if (!block.needs.empty())
            continue;
        for (const std::string& command : commands_of(block.lines)) {
            SCOPED_TRACE(block.page + ", block at line " + std::to_string(block.line) + ": " + command);
            const ProgramResult result = tree.run(command);
            EXPECT_FALSE(result.hung);
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_EQ(tree.empty_jpegs(), std::vector<std::string>{});
            ++run[block.page];
        }
    }
    // The README's everyday recipes and batches; the guide's blocks of the
    // usage, the batch conversion, the lists, the markers and the restart
    // intervals, at the least.
    EXPECT_GE(run["README.md"], 12) << "fewer examples found than the README holds";
    EXPECT_GE(run["docs/guide.md"], 20) << "fewer examples found than docs/guide.md holds";
}

TEST(ReadmeExamples, OthersSayWhatTheyNeed)
{
    int marked = 0;
    for (const ShellBlock& block : documented_shell_blocks()) {
        SCOPED_TRACE(block.page + ", block at line " + std::to_string(block.line));
        EXPECT_FALSE(commands_of(block.lines).empty()) << "a ```sh block without a command";
        if (block.lines.empty() || !block.lines[0].starts_with("# needs:"))
            continue;
        EXPECT_NE(block.needs.find_first_not_of(' '), std::string::npos) << "'# needs:' names nothing";
        ++marked;
    }
    EXPECT_GE(marked, 5) << "the blocks for camera.jpg, exiftool, parallel, make and the package";
}

// The anchor a heading gets: lower case, blanks made dashes, and every
// character but letters, digits, dashes and underscores dropped.
std::string heading_anchor(const std::string& heading)
{
    std::string anchor;
    for (const char c : heading) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_')
            anchor += static_cast<char>(std::tolower(byte));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

std::set<std::string> heading_anchors(const std::string& page)
{
    std::set<std::string> anchors;
    bool in_block = false;
    for (const std::string& line : lines_of(read_source_file(kSourceDir + "/" + page))) {
        if (line.starts_with("```"))
            in_block = !in_block;
        const size_t text = line.find_first_not_of('#');
        if (!in_block && line.starts_with("#") && text != std::string::npos && line[text] == ' ')
            anchors.insert(heading_anchor(line.substr(text + 1)));
    }
    return anchors;
}

// The pages link one another since the README was split: every link to a
// file of the tree finds it, and every link to a heading finds the heading.
TEST(ReadmeExamples, LinksLeadToPagesAndHeadingsThatExist)
{
    const std::regex link(R"(\]\(([^)\s]+)\))");
    int checked = 0;
    for (const std::string& page : documentation_pages()) {
        const std::string text = read_source_file(kSourceDir + "/" + page);
        const fs::path folder = fs::path(page).parent_path();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[1];
            if (target.find("://") != std::string::npos || target.starts_with("mailto:"))
                continue;
            SCOPED_TRACE(page + ": " + target);
            const size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            const std::string linked = file.empty() ? page : (folder / file).lexically_normal().string();
            ASSERT_TRUE(fs::exists(kSourceDir + "/" + linked)) << "no such file";
            if (hash != std::string::npos) {
                EXPECT_TRUE(heading_anchors(linked).count(target.substr(hash + 1))) << "no such heading";
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 5) << "the README's links to the pages under docs/";
}

// The manual page's block for the example files, marked with a roff comment,
// runs as written in (a copy of) docs/examples.
TEST(ManualPageExamples, ExampleFilesRunInTheirDirectory)
{
    const std::vector<std::string> source = lines_of(read_source_file(kManualPage));
    const std::string marker = ".\\\" The test suite runs the commands of this block in a copy of docs/examples.";
    std::vector<std::string> block;
    bool found = false;
    for (size_t i = 0; i < source.size() && !found; ++i) {
        if (source[i] != marker)
            continue;
        found = true;
        size_t at = i + 1;
        while (at < source.size() && source[at] != ".EX")
            ++at;
        for (++at; at < source.size() && source[at] != ".EE"; ++at)
            block.push_back(source[at]);
    }
    ASSERT_TRUE(found) << "no block marked '" << marker << "' in " << kManualPage;

    const ScratchTree tree;
    const std::vector<std::string> commands = commands_of(block);
    ASSERT_GE(commands.size(), 3u);
    for (std::string command : commands) {
        // The roff escapes the block uses, as the page renders them.
        for (const auto& [escape, plain] : {std::pair<std::string, std::string>{"\\-", "-"},
                                            {"\\(aq", "'"},
                                            {"\\e", "\\"}}) {
            for (size_t at; (at = command.find(escape)) != std::string::npos;)
                command.replace(at, escape.size(), plain);
        }
        SCOPED_TRACE("the manual page's example: " + command);
        const ProgramResult result = tree.run(command, "docs/examples");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(tree.empty_jpegs(), std::vector<std::string>{});
    }
}


// ---- The README's recipe for many machines ----

bool on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');)
        if (!directory.empty() && is_executable(directory + "/" + program))
            return true;
    return false;
}

// The one documented block that runs GNU parallel over other hosts.
std::optional<ShellBlock> many_machines_block()
{
    std::optional<ShellBlock> found;
    for (const ShellBlock& block : documented_shell_blocks()) {
        for (const std::string& command : commands_of(block.lines)) {
            if (command.find("parallel ") == std::string::npos || command.find(" -S ") == std::string::npos)
                continue;
            EXPECT_FALSE(found) << "a second recipe for many machines, " << block.page << " line " << block.line;
            found = block;
        }
    }
    return found;
}

// Names a shell, rsync or parallel could take apart: blanks, quotes, a line
// feed, shell syntax, a leading dash, and folders with such names too.
const char* const kAwkwardNames[] = {
    "plain",           "two words",      "it's",          "say \"cheese\"", "line\nfeed",
    "dollar $HOME",    "back\\slash",    "star *",        "tab\there",      "semi;colon",
    "-dash",           "{braces}",       "sub dir/in it's/q q",
};

// The recipe, as written, with ssh replaced by tests/support/ssh_standin.sh:
// the hosts alpha and beta are folders of the scratch tree, each with the
// program under test on its PATH. Every JPEG comes back beside its image,
// byte for byte the JPEG a local run writes, and nothing stays on a host.
TEST(ManyMachinesRecipe, BringsEveryJpegBackAndLeavesNothingOnTheHosts)
{
    for (const char* tool : {"parallel", "rsync"})
        if (!on_path(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh --test installs GNU parallel and rsync)";
    const std::optional<ShellBlock> block = many_machines_block();
    ASSERT_TRUE(block) << "no documented block runs GNU parallel with -S";
    const std::vector<std::string> commands = commands_of(block->lines);
    ASSERT_EQ(commands.size(), 1u) << block->page << " line " << block->line;
    for (const char* host : {"alpha", "beta"})
        ASSERT_NE(commands[0].find(host), std::string::npos) << "the recipe names no host " << host;

    const ScratchTree tree;
    const fs::path root = tree.root();
    const fs::path hosts = root / "hosts";
    for (const char* host : {"alpha", "beta"})
        fs::create_directories(hosts / host);
    fs::create_directories(root / "home");
    fs::copy_file(kSourceDir + "/tests/support/ssh_standin.sh", root / "ssh");
    fs::permissions(root / "ssh", fs::perms::owner_all);

    const fs::path photos = root / "photos";
    std::vector<fs::path> images;
    unsigned seed = 1;
    for (const char* name : kAwkwardNames) {
        const fs::path image = photos / (std::string(name) + ".ppm");
        fs::create_directories(image.parent_path());
        std::ofstream(image, std::ios::binary) << to_pnm(noise_image(24, 16, 3, 255, seed++), '6');
        images.push_back(image);
    }

    const ProgramResult result =
        tree.run(commands[0], "photos",
                 {{"PARALLEL_SSH", (root / "ssh").string()},
                  {"JFIFENC_TEST_HOSTS", hosts.string()},
                  {"JFIFENC_TEST_HOST_PATH", (root / "bin").string()},
                  {"JFIFENC_TEST_SSH_LOG", (root / "ssh.log").string()},
                  {"HOME", (root / "home").string()}});
    SCOPED_TRACE(block->page + ", block at line " + std::to_string(block->line) + ": " + commands[0]);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    for (const fs::path& image : images) {
        SCOPED_TRACE(image.string());
        fs::path jpeg = image;
        jpeg.replace_extension(".jpg");
        ASSERT_TRUE(fs::exists(jpeg)) << "no JPEG came back";
        const ProgramResult local = run_jfifenc({image.string()});
        ASSERT_EQ(local.exit_status, 0) << local.err;
        EXPECT_TRUE(read_source_file(jpeg.string()) == local.out) << "the JPEG differs from a local run's";
    }

    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(hosts))
        if (entry.path().parent_path() != hosts)
            left.push_back(fs::relative(entry.path(), hosts).string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "left on the hosts";

    // Each host converted an image: parallel starts a job on every host
    // before a second one anywhere, and fetched a JPEG from it with rsync.
    std::map<std::string, int> fetched;
    for (const std::string& line : lines_of(read_source_file((root / "ssh.log").string())))
        if (line.find("rsync --server --sender") != std::string::npos)
            ++fetched[line.substr(0, line.find('\t'))];
    EXPECT_GE(fetched["alpha"], 1) << "no JPEG came from alpha";
    EXPECT_GE(fetched["beta"], 1) << "no JPEG came from beta";
}

}  // namespace documented_commands

}  // namespace
