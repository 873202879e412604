// Replays what the fuzz harnesses keep (fuzz/regressions/<harness>/: inputs
// that once crashed, hung or broke a promise, and fuzz/seeds/<harness>/)
// through the whole program: each input becomes the image, parameter file or
// command line the harness fed to the code under test, decoded by the same
// layout the harness uses. Whatever the outcome, the program must end on its
// own with status 0, 1 or 2, without a signal or a sanitizer report, and a
// status of 0 from an image conversion must come with a whole JPEG.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/input_layout.h"
#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

namespace fs = std::filesystem;

// Each name serves twice: as a directory name under fuzz/regressions and fuzz/seeds, and as the
// string EndsInOrder compares to pick a replay function. A name added here without its own branch
// there falls into the last else and is replayed as a command line, with the JPEG check off.
const char* const HARNESSES[] = {"pnm_reader", "param_files", "component_strings", "command_line",
                                 "markers",    "conversion"};

struct Kept {
    std::string harness;
    std::string kind;  // "regressions" or "seeds"
    fs::path path;
};

// GoogleTest prints a parameter through this operator, so a failure shows kind, harness and file
// name without the source directory.
std::ostream& operator<<(std::ostream& stream, const Kept& kept)
{
    return stream << kept.kind << "/" << kept.harness << "/" << kept.path.filename().string();
}

// Called both while the parameterized tests are registered and by EveryHarnessHasSeeds.
// Regressions come before seeds, and within a kind the inputs follow the order of HARNESSES.
std::vector<Kept> kept_inputs()
{
    std::vector<Kept> inputs;
    for (const char* kind : {"regressions", "seeds"}) {
        for (const char* harness : HARNESSES) {
            const fs::path directory = fs::path(JFIFENC_SOURCE_DIR) / "fuzz" / kind / harness;
            // directory_iterator throws on a directory that does not exist, which would stop the
            // run during registration, so a harness with no regressions yet is passed over.
            if (!fs::is_directory(directory))
                continue;
            std::vector<fs::path> files;
            for (const fs::directory_entry& entry : fs::directory_iterator(directory))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    files.push_back(entry.path());
            // Directory iteration has no specified order. Sorting keeps the index that test_name
            // appends the same from run to run while the set of files is unchanged.
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files)
                inputs.push_back({harness, kind, file});
        }
    }
    return inputs;
}

// Binary mode keeps every byte as stored, and an empty file gives an empty string, which is
// replayed like any other input.
std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the program must do with any input: end by itself, cleanly.
void expect_orderly_end(const ProgramResult& result, bool converts_an_image)
{
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 1 || result.exit_status == 2)
        << "status " << result.exit_status << "\n" << result.err;
    // The undefined behaviour sanitizer can print "runtime error" and let the program carry on to
    // a normal exit, so the status alone would not reveal a report.
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
    if (!result.err.empty()) {
        EXPECT_EQ(result.err.back(), '\n') << result.err;
    }
    if (converts_an_image && result.exit_status == 0) {
        // Four bytes are the start and end markers alone. The assertion returns from this function
        // on shorter output; with fewer than two bytes, size() - 2 below would wrap round and
        // substr would throw.
        ASSERT_GE(result.out.size(), 4u);
        EXPECT_EQ(result.out.substr(0, 2), "\xff\xd8");
        EXPECT_EQ(result.out.substr(result.out.size() - 2), "\xff\xd9");
    }
}

ProgramResult replay_pnm(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const fuzz::PnmCase input = fuzz::decode_pnm_case(data, bytes.size());
    return run_jfifenc({}, input.bytes);
}

ProgramResult replay_param_file(const std::string& bytes)
{
    namespace options = fuzz::param_options;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const fuzz::ParamCase input = fuzz::decode_param_case(data, bytes.size());
    TempFile file(input.contents);
    // The mode is a field inside the option bits, so it is masked out and compared as a whole,
    // while the other options are tested as single flags.
    const unsigned mode = input.options & options::MODE;
    const bool tables = mode == options::MODE_FILE_NUMBERS || mode == options::MODE_QUANT_TABLES;
    std::vector<std::string> args{tables ? "--qtables" : "--scans", file.path()};
    if (input.options & options::FORCE_BASELINE)
        args.push_back("--baseline");
    // Quality 0 leaves the option out, so the program runs with its own default.
    if (input.quality != 0)
        args.insert(args.end(), {"--quality", std::to_string(input.quality)});
    // The progressive bit is ignored when the file holds tables; it counts only together with
    // --scans.
    if (!tables && (input.options & options::PROGRESSIVE))
        args.push_back("--progressive");
    return run_jfifenc(args, pnm_image((input.options & options::COLOUR) ? '6' : '5', 16, 16));
}

ProgramResult replay_component_lists(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const fuzz::ComponentCase input = fuzz::decode_component_case(data, bytes.size());
    const char magic = (input.options & fuzz::component_options::COLOUR) ? '6' : '5';
    // Both options are passed on every replay, even when a decoded list is empty.
    return run_jfifenc({"--qslots", input.slots, "--sample", input.factors}, pnm_image(magic, 16, 16));
}

ProgramResult replay_command_line(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const fuzz::CommandCase input = fuzz::decode_command_case(data, bytes.size());
    const char magic = static_cast<char>(input.format_code & 0xff);  // '1'..'6'
    return run_jfifenc(input.arguments, pnm_image(magic, input.width, input.height));
}

ProgramResult replay_marker_file(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const fuzz::MarkerCase input = fuzz::decode_marker_case(data, bytes.size());
    const TempFile file(input.contents);
    const TempFile picture(pnm_image('5', 16, 16));
    namespace kind = fuzz::marker_options;
    // The flags are tried in this order and the first one set wins: with both XMP and ICC set the
    // file goes to --xmp. With none set it goes to --exif.
    const std::string option = (input.options & kind::METADATA) ? "--metadata="
                               : (input.options & kind::XMP)    ? "--xmp="
                               : (input.options & kind::ICC)    ? "--icc="
                                                                : "--exif=";
    return run_jfifenc({option + file.path(), picture.path()});
}

// The harness runs only cases whose options name no file but its own, so the
// kept ones name only the files written here.
ProgramResult replay_conversion(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const fuzz::ConversionCase input = fuzz::decode_conversion_case(data, bytes.size());
    // All four side files are written whether or not the decoded options use them, because
    // conversion_arguments needs every path. They are named locals so that they last until the
    // program has finished.
    const TempFile qtables(input.qtables);
    const TempFile scans(input.scans);
    const TempFile exif(input.exif);
    const TempFile icc(input.icc);
    const TempFile picture(input.image);
    std::vector<std::string> args =
        fuzz::conversion_arguments(input, qtables.path(), scans.path(), exif.path(), icc.path());
    args.push_back(picture.path());
    return run_jfifenc(args);
}

class KeptFuzzInput : public testing::TestWithParam<Kept> {};

TEST_P(KeptFuzzInput, EndsInOrder)
{
    const Kept& kept = GetParam();
    const std::string bytes = read_bytes(kept.path);
    if (kept.harness == "pnm_reader")
        expect_orderly_end(replay_pnm(bytes), true);
    else if (kept.harness == "param_files")
        expect_orderly_end(replay_param_file(bytes), true);
    else if (kept.harness == "component_strings")
        expect_orderly_end(replay_component_lists(bytes), true);
    else if (kept.harness == "markers")
        expect_orderly_end(replay_marker_file(bytes), true);
    else if (kept.harness == "conversion")
        expect_orderly_end(replay_conversion(bytes), true);
    else  // --help and --version answer with text, not a JPEG
        expect_orderly_end(replay_command_line(bytes), false);
}

// GoogleTest takes only letters, digits and underscores in a test name, and names must be unique.
// Files "a-b" and "a.b" both become "a_b", so the index keeps them apart, as in
// "seeds_markers_a_b_7".
std::string test_name(const testing::TestParamInfo<Kept>& info)
{
    std::string name = info.param.kind + "_" + info.param.harness + "_" + info.param.path.filename().string();
    // The cast matters because isalnum is undefined for negative values, which a plain char above
    // 127 may have.
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, KeptFuzzInput, testing::ValuesIn(kept_inputs()), test_name);

// Every harness keeps hand-written seeds, so the replay above never runs empty.
TEST(KeptFuzzInputs, EveryHarnessHasSeeds)
{
    // kept_inputs skips a missing directory silently, so this check is what turns a lost or empty
    // seeds directory into a failure.
    const std::vector<Kept> inputs = kept_inputs();
    for (const char* harness : HARNESSES)
        EXPECT_TRUE(std::any_of(inputs.begin(), inputs.end(),
                                [&](const Kept& k) { return k.harness == harness && k.kind == "seeds"; }))
            << harness;
}

}  // namespace
