// --size=N through the built program: the JPEG it writes is, byte for byte,
// the one --quality=Q writes with the same options, where Q fits N and Q+1
// does not; nothing is written when quality 1 does not fit; a pipe, a batch
// and --progress behave.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/case_names.h"
#include "support/pnm_builder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace size_e2e {

using case_names::PrintTo;

// The quality and size --verbose names: "--size=N: quality Q, B bytes,
// after K compressions".
struct SizeReport {
    uint64_t limit = 0;
    int quality = 0;
    uint64_t bytes = 0;
    int compressions = 0;
};

std::optional<SizeReport> size_report(const std::string& err)
{
    static const std::regex line("^jfifenc: --size=([0-9]+): quality ([0-9]+), ([0-9]+) bytes, after ([0-9]+) "
                                 "compressions(, and [0-9]+ of an eighth of its rows)?$");
    for (const std::string& text : lines_of(err)) {
        std::smatch match;
        if (std::regex_match(text, match, line))
            return SizeReport{std::stoull(match[1]), std::stoi(match[2]), std::stoull(match[3]), std::stoi(match[4])};
    }
    return std::nullopt;
}

std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// A picture with smooth parts and detail, so its size moves with the quality
// over the whole range, as a photograph's does.
TestImage picture(int width, int height, int channels, unsigned maxval)
{
    TestImage image = patterned_image(width, height, channels, maxval);
    const TestImage grain = noise_image(width, height, channels, maxval, 7);
    for (size_t i = 0; i < image.samples.size(); ++i)
        if ((i / static_cast<size_t>(channels * width)) % 3 == 0)  // every third row grainy
            image.samples[i] = (image.samples[i] + grain.samples[i]) / 2;
    return image;
}

enum class Kind { Ppm, Pgm, Ppm16, PamRgbAlpha, Pbm };

std::string image_bytes(Kind kind, int width, int height)
{
    switch (kind) {
    case Kind::Ppm:
        return to_pnm(picture(width, height, 3, 255), '6');
    case Kind::Pgm:
        return to_pnm(picture(width, height, 1, 255), '5');
    case Kind::Ppm16:
        return to_pnm(picture(width, height, 3, 65535), '6');
    case Kind::PamRgbAlpha:
        return to_pam(picture(width, height, 4, 255), "RGB_ALPHA");
    case Kind::Pbm:
        return to_pnm(picture(width, height, 1, 1), '4');
    }
    return {};
}

struct FitCase {
    const char* name;
    std::vector<std::string> options;  // besides --size or --quality
    Kind kind;
    int width, height;
    // The limit: the size of --quality=near_quality plus plus, or, when
    // typed is given, the bytes it stands for.
    int near_quality;
    int plus;
    const char* typed;
    uint64_t typed_bytes;
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SizeFits : public testing::TestWithParam<FitCase> {};

// Q fits and Q+1 does not, and the JPEG is the --quality=Q one, byte for byte:
// the markers count, and every other option applies as it does there.
TEST_P(SizeFits, HighestQualityThatFits)
{
    const FitCase& c = GetParam();
    const TempFile image(image_bytes(c.kind, c.width, c.height), ".pnm");
    const auto at_quality = [&](int quality) {
        const ProgramResult run = run_jfifenc(with(c.options, {"--quality=" + std::to_string(quality), image.path()}));
        EXPECT_NE(run.exit_status, 1) << run.err;
        return run;
    };
    uint64_t limit = c.typed_bytes;
    std::string typed = c.typed ? c.typed : "";
    if (!c.typed) {
        limit = at_quality(c.near_quality).out.size() + static_cast<uint64_t>(c.plus);
        typed = std::to_string(limit);
    }

    const ProgramResult sized = run_jfifenc(with(c.options, {"--size=" + typed, "--verbose", image.path()}));
    ASSERT_NE(sized.exit_status, 1) << sized.err;
    const std::optional<SizeReport> report = size_report(sized.err);
    ASSERT_TRUE(report) << sized.err;
    EXPECT_EQ(report->limit, limit);
    EXPECT_EQ(report->bytes, sized.out.size());
    EXPECT_LE(sized.out.size(), limit);
    EXPECT_GE(report->compressions, 2);
    EXPECT_LE(report->compressions, 12);
    // The usual last line, naming the quality chosen.
    const std::vector<std::string> lines = lines_of(sized.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("jfifenc: wrote " + std::to_string(sized.out.size()) + " bytes: ", 0), 0u)
        << lines.back();
    const std::string quality = "quality " + std::to_string(report->quality);
    EXPECT_TRUE(lines.back().find(quality + ",") != std::string::npos ||
                lines.back().find(quality + " (adaptive),") != std::string::npos)
        << lines.back();

    const ProgramResult same = at_quality(report->quality);
    EXPECT_TRUE(same.out == sized.out) << "not the JPEG of --quality=" << report->quality;
    EXPECT_EQ(sized.exit_status, same.exit_status);
    if (report->quality < 100) {
        EXPECT_GT(at_quality(report->quality + 1).out.size(), limit) << "quality " << report->quality + 1 << " fits";
    }

    // Without --verbose: the same JPEG and the messages of --quality=Q
    // (libjpeg's caution at low qualities), none of the other compressions'.
    const ProgramResult quiet = run_jfifenc(with(c.options, {"--size=" + typed, image.path()}));
    EXPECT_TRUE(quiet.out == sized.out);
    EXPECT_EQ(quiet.err, same.err);
    EXPECT_EQ(quiet.exit_status, same.exit_status);
}

INSTANTIATE_TEST_SUITE_P(
    Options, SizeFits,
    testing::Values(
        FitCase{"Default", {}, Kind::Ppm, 96, 64, 60, 0, nullptr, 0},
        FitCase{"BetweenTwoQualities", {}, Kind::Ppm, 96, 64, 83, 1, nullptr, 0},
        FitCase{"LowQuality", {}, Kind::Ppm, 96, 64, 8, 3, nullptr, 0},
        FitCase{"HighQuality", {}, Kind::Ppm, 96, 64, 97, 0, nullptr, 0},
        FitCase{"EverythingFits", {}, Kind::Ppm, 96, 64, 100, 100000, nullptr, 0},
        FitCase{"Thousands", {}, Kind::Ppm, 96, 64, 0, 0, "4k", 4000},
        FitCase{"ThousandsCapital", {}, Kind::Ppm, 96, 64, 0, 0, "4K", 4000},
        FitCase{"Millions", {}, Kind::Ppm, 96, 64, 0, 0, "1M", 1000000},
        FitCase{"MillionsSmall", {}, Kind::Ppm, 96, 64, 0, 0, "1m", 1000000},
        FitCase{"Progressive", {"--progressive"}, Kind::Ppm, 96, 64, 70, 5, nullptr, 0},
        // Each compression of the search quantizes as --adaptive does.
        FitCase{"Adaptive", {"--adaptive"}, Kind::Ppm, 96, 64, 70, 5, nullptr, 0},
        FitCase{"AdaptiveTallArithmetic", {"--adaptive", "--arithmetic"}, Kind::Pgm, 40, 1030, 35, 4, nullptr, 0},
        FitCase{"Arithmetic", {"--arithmetic"}, Kind::Ppm, 96, 64, 50, 0, nullptr, 0},
        FitCase{"ArithmeticProgressive", {"--arithmetic", "--progressive"}, Kind::Ppm, 96, 64, 90, 2, nullptr, 0},
        FitCase{"Optimize", {"--optimize"}, Kind::Ppm, 96, 64, 40, 1, nullptr, 0},
        FitCase{"Grayscale", {"--grayscale"}, Kind::Ppm, 96, 64, 75, 0, nullptr, 0},
        FitCase{"Graymap", {}, Kind::Pgm, 80, 48, 30, 0, nullptr, 0},
        FitCase{"Bitmap", {}, Kind::Pbm, 80, 48, 65, 0, nullptr, 0},
        FitCase{"Sixteen", {}, Kind::Ppm16, 64, 40, 55, 2, nullptr, 0},
        FitCase{"PamAlpha", {"--background=#336699"}, Kind::PamRgbAlpha, 64, 40, 45, 0, nullptr, 0},
        FitCase{"Sampling444", {"--sample=1x1"}, Kind::Ppm, 96, 64, 88, 0, nullptr, 0},
        FitCase{"Restart", {"--restart=1"}, Kind::Ppm, 96, 64, 65, 0, nullptr, 0},
        // Bands on every core for --quality, this thread alone for --size: the same bytes.
        FitCase{"RestartInBands", {"--restart=1"}, Kind::Ppm, 640, 400, 80, 0, nullptr, 0},
        // Tall enough for the estimates from a band of rows in eight.
        FitCase{"Tall", {}, Kind::Ppm, 48, 1100, 77, 0, nullptr, 0},
        FitCase{"TallProgressiveOptimized", {"--progressive", "--optimize"}, Kind::Pgm, 40, 1030, 35, 4, nullptr, 0},
        FitCase{"MarkersCount", {"--comment=a comment of some length, which takes its bytes too"}, Kind::Ppm, 96, 64,
                72, 0, nullptr, 0},
        // Low qualities make tables too coarse for baseline: libjpeg's caution,
        // and the same exit status as --quality.
        FitCase{"QualityOne", {}, Kind::Ppm, 96, 64, 1, 0, nullptr, 0},
        FitCase{"BaselineTables", {"--baseline"}, Kind::Ppm, 96, 64, 5, 0, nullptr, 0}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// With --qtables the quality chosen scales the file's tables as --quality does.
TEST(SizeFitsTables, ScalesTheFilesTables)
{
    std::string tables;
    for (int i = 0; i < 64; ++i)
        tables += std::to_string(4 + i) + " ";
    const TempFile table_file(tables);
    const TempFile image(image_bytes(Kind::Ppm, 96, 64), ".ppm");
    const std::vector<std::string> options = {"--qtables=" + table_file.path()};
    const ProgramResult near = run_jfifenc(with(options, {"--quality=70", image.path()}));
    ASSERT_EQ(near.exit_status, 0) << near.err;
    const std::string limit = std::to_string(near.out.size() + 10);
    const ProgramResult sized = run_jfifenc(with(options, {"--size=" + limit, "-v", image.path()}));
    ASSERT_EQ(sized.exit_status, 0) << sized.err;
    const std::optional<SizeReport> report = size_report(sized.err);
    ASSERT_TRUE(report) << sized.err;
    EXPECT_NE(sized.err.find("tables from " + table_file.path() + " at quality " + std::to_string(report->quality)),
              std::string::npos)
        << sized.err;
    const ProgramResult same = run_jfifenc(with(options, {"--quality=" + std::to_string(report->quality), image.path()}));
    EXPECT_TRUE(same.out == sized.out);
    const ProgramResult above =
        run_jfifenc(with(options, {"--quality=" + std::to_string(report->quality + 1), image.path()}));
    EXPECT_GT(above.out.size(), near.out.size() + 10);
}

// ---- Nothing fits ----

struct NoFitCase {
    const char* name;
    bool from_standard_input;
    bool to_file;  // --output, else standard output
};

void PrintTo(const NoFitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SizeNothingFits : public testing::TestWithParam<NoFitCase> {};

// Exit 1, the one message naming the input as other messages do, and nothing
// written: no JPEG, no temporary, nothing on standard output.
TEST_P(SizeNothingFits, RefusesAndWritesNothing)
{
    const NoFitCase& c = GetParam();
    const std::string bytes = image_bytes(Kind::Ppm, 96, 64);
    const TempFile image(bytes, ".ppm");
    const TempDir out_dir;
    const ProgramResult lowest = run_jfifenc({"--quality=1", image.path()});
    ASSERT_NE(lowest.exit_status, 1) << lowest.err;
    const uint64_t limit = lowest.out.size() - 1;

    std::vector<std::string> args = {"--size=" + std::to_string(limit)};
    if (c.to_file)
        args.push_back("--output=" + out_dir.file("out.jpg"));
    if (!c.from_standard_input)
        args.push_back(image.path());
    const ProgramResult run = run_jfifenc(args, c.from_standard_input ? bytes : "");
    EXPECT_EQ(run.exit_status, 1);
    const std::string name = c.from_standard_input ? "standard input" : image.path();
    EXPECT_EQ(run.err, "jfifenc: cannot fit " + name + " in " + std::to_string(limit) + " bytes: quality 1 takes " +
                           std::to_string(lowest.out.size()) + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(out_dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SizeNothingFits,
    testing::Values(NoFitCase{"FileToStandardOutput", false, false}, NoFitCase{"FileToOutput", false, true},
                    NoFitCase{"StandardInputToOutput", true, true},
                    NoFitCase{"StandardInputToStandardOutput", true, false}),
    [](const testing::TestParamInfo<NoFitCase>& info) { return std::string(info.param.name); });

// ---- Where the image comes from and goes ----

// Read once from the pipe, compressed as often as needed in memory.
TEST(SizeFromPipe, SameJpegAsFromTheFile)
{
    const std::string bytes = image_bytes(Kind::Ppm, 120, 80);
    const TempFile image(bytes, ".ppm");
    const ProgramResult from_file = run_jfifenc({"--size=5k", image.path()});
    ASSERT_EQ(from_file.exit_status, 0) << from_file.err;
    const ProgramResult from_pipe = run_jfifenc({"--size=5k"}, bytes);
    ASSERT_EQ(from_pipe.exit_status, 0) << from_pipe.err;
    EXPECT_TRUE(from_pipe.out == from_file.out);
    const ProgramResult dash = run_jfifenc({"--size=5000", "-"}, bytes);
    EXPECT_TRUE(dash.out == from_file.out);
}

// Each image its own search: the JPEGs are those of runs of their own, at
// qualities of their own; one that cannot fit fails alone.
TEST(SizeInBatch, EachImageItsOwnQuality)
{
    const TempDir dir;
    const TempDir out;
    const std::vector<std::pair<std::string, std::string>> images = {
        {"smooth.ppm", to_pnm(patterned_image(96, 64, 3, 255), '6')},
        {"grainy.ppm", to_pnm(noise_image(96, 64, 3, 255), '6')},
        {"large.ppm", to_pnm(noise_image(640, 480, 3, 255), '6')},
    };
    for (const auto& [name, bytes] : images)
        put_file_contents(dir.file(name), bytes);
    const ProgramResult grainy = run_jfifenc({"--quality=25", dir.file("grainy.ppm")});
    const std::string limit = std::to_string(grainy.out.size());
    ASSERT_GT(run_jfifenc({"--quality=1", dir.file("large.ppm")}).out.size(), grainy.out.size());

    std::vector<std::string> args = {"--size=" + limit, "--verbose", "--outdir=" + out.path()};
    for (const auto& image : images)
        args.push_back(dir.file(image.first));
    const ProgramResult batch = run_jfifenc(args);
    EXPECT_EQ(batch.exit_status, 1) << batch.err;

    std::vector<int> qualities;
    for (const auto& image : images) {
        const std::string& name = image.first;
        SCOPED_TRACE(name);
        const ProgramResult alone = run_jfifenc({"--size=" + limit, "--verbose", dir.file(name)});
        // The same lines, in the order the images were given, each line
        // naming its image, the line of a failure too.
        std::string named;
        for (const std::string& line : lines_of(alone.err)) {
            const std::string prefix = "jfifenc: ";
            const std::string text = line.starts_with(prefix) ? line.substr(prefix.size()) : line;
            named += prefix + dir.file(name) + ": " + text + '\n';
        }
        EXPECT_NE(batch.err.find(named), std::string::npos) << named << "\nnot in\n" << batch.err;
        const std::string jpeg = out.file(name.substr(0, name.size() - 4) + ".jpg");
        if (name == "large.ppm") {
            EXPECT_EQ(alone.exit_status, 1);
            EXPECT_NE(alone.err.find("jfifenc: cannot fit " + dir.file(name) + " in " + limit + " bytes"),
                      std::string::npos)
                << alone.err;
            EXPECT_NE(::access(jpeg.c_str(), F_OK), 0) << "a JPEG for the image that did not fit";
            continue;
        }
        ASSERT_EQ(alone.exit_status, 0) << alone.err;
        EXPECT_TRUE(file_contents(jpeg) == alone.out);
        const std::optional<SizeReport> report = size_report(alone.err);
        ASSERT_TRUE(report) << alone.err;
        qualities.push_back(report->quality);
    }
    ASSERT_EQ(qualities.size(), 2u);
    EXPECT_GT(qualities[0], qualities[1]) << "the smooth image takes fewer bytes at each quality";
    EXPECT_NE(batch.err.find("jfifenc: 1 of 3 images failed"), std::string::npos) << batch.err;
}

// Away from a terminal, --progress gives the share of the image read, a line
// a tenth, then 100% once the JPEG is out: no line for each compression.
TEST(SizeProgress, ReadingThenDone)
{
    const TempFile image(image_bytes(Kind::Ppm, 120, 200), ".ppm");
    const std::string limit = std::to_string(run_jfifenc({"--quality=70", image.path()}).out.size());
    const ProgramResult run = run_jfifenc({"--size=" + limit, "--progress", image.path()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::vector<std::string> expected;
    for (int tenth = 10; tenth <= 100; tenth += 10)
        expected.push_back("jfifenc: " + std::to_string(tenth) + "%");
    EXPECT_EQ(lines_of(run.err), expected);
}

}  // namespace size_e2e
