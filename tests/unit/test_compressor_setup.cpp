/*
 * Checks how conversion options, an image size and a format code become a started libjpeg
 * compressor, and what that set-up prints. A small holder runs the set-up on a 17 by 9 image with
 * stderr captured, and the tests then read the compressor's fields, the returned flag and the
 * captured text. Cases where the set-up ends the process run as death tests instead. Later tests
 * read the parameter files beforehand and hand the result to several set-ups, then compare a
 * band's compressor with that of its image. No rows are written: what counts is the state just
 * after the set-up.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <jerror.h>

#include "compressor/setup.h"
#include "support/temp_files.h"
#include "toolkit/pnm.h"
#include "support/test_compressor.h"
#include "support/case_names.h"
#include "support/memory_sink.h"

namespace {

using case_names::PrintTo;

// Runs the set-up on a small image, writing to memory.
struct Configured {
    jpeg_compress_struct info;
    ConversionErrors error;
    std::vector<unsigned char> written;
    OutputSink output{append_to_memory, &written, "memory"};
    std::string messages;
    bool scan_script_applied = false;

    // The capture must be closed before the tests look at messages, and googletest allows one
    // stderr capture at a time. A test that wants to capture again can therefore do so once this
    // constructor has returned.
    Configured(const ConversionOptions& options, int format_code = RPPM_FORMAT)
    {
        testing::internal::CaptureStderr();
        scan_script_applied = configure_compressor(&info, &error, options, 17, 9, format_code, &output);
        messages = testing::internal::GetCapturedStderr();
    }
    // The compressor is left started and never finished, and jpeg_destroy_compress accepts that
    // state. The destructor body runs before the members are destroyed, so the error manager and
    // the sink that the compressor points to are still alive here.
    ~Configured() { jpeg_destroy_compress(&info); }
};

// libjpeg's standard table for slot 0 at a quality, built independently.
std::vector<unsigned> standard_luminance_table(int quality)
{
    TestCompressor reference;
    // FALSE leaves entries above 255 unclamped. It makes no difference at the qualities used here:
    // at 30 libjpeg scales by 5000 / 30 = 166 percent, so the largest luminance entry, 121,
    // becomes (121 * 166 + 50) / 100 = 201.
    jpeg_set_quality(&reference.info, quality, FALSE);
    return {reference.info.quant_tbl_ptrs[0]->quantval,
            reference.info.quant_tbl_ptrs[0]->quantval + DCTSIZE2};
}

// Copies the 64 entries out as unsigned, so that two tables compare by value and a mismatch is
// printed as numbers. The slot must hold a table, as the pointer is followed without a check.
std::vector<unsigned> installed_table(const jpeg_compress_struct& info, int slot)
{
    return {info.quant_tbl_ptrs[slot]->quantval, info.quant_tbl_ptrs[slot]->quantval + DCTSIZE2};
}

TEST(CompressorSetup, SourceParametersByFormat)
{
    struct Case {
        int format;
        int components;
        J_COLOR_SPACE space;
    };
    const Case cases[] = {
        {PBM_FORMAT, 1, JCS_GRAYSCALE}, {RPBM_FORMAT, 1, JCS_GRAYSCALE},
        {PGM_FORMAT, 1, JCS_GRAYSCALE}, {RPGM_FORMAT, 1, JCS_GRAYSCALE},
        {PPM_FORMAT, 3, JCS_RGB},       {RPPM_FORMAT, 3, JCS_RGB},
    };
    for (const auto& c : cases) {
        Configured run(ConversionOptions{}, c.format);
        EXPECT_EQ(run.info.input_components, c.components) << std::hex << c.format;
        EXPECT_EQ(run.info.in_color_space, c.space) << std::hex << c.format;
        EXPECT_EQ(run.info.image_width, 17u);
        EXPECT_EQ(run.info.image_height, 9u);
        EXPECT_EQ(run.info.data_precision, 8);
    }
}

TEST(CompressorSetup, RefusesUnknownFormat)
{
    TestCompressor compressor;
    // The statement runs in a child process, so the exit does not end the test program. The
    // parentheses are escaped because the expected text is a regular expression.
    EXPECT_EXIT(setup_jpeg_source_parameters(&compressor.info, 0x5037), testing::ExitedWithCode(1),
                "INTERNAL ERROR; invalid format in setup_jpeg_source_parameters\\(\\)");
}

TEST(CompressorSetup, TraceLevel)
{
    struct Case {
        int verbose, trace_level, expected;
    };
    // The larger of the two settings wins: verbose 1 with level 0 gives 1, and verbose 1 with
    // level 3 gives 3. A sum would give 4 in that last case.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{1, 3, 3}, Case{0, 2, 2}}) {
        ConversionOptions options;
        options.verbose = c.verbose;
        options.trace_level = c.trace_level;
        Configured run(options);
        EXPECT_EQ(run.error.manager.trace_level, c.expected) << c.verbose << " " << c.trace_level;
    }
}

TEST(CompressorSetup, CodingOptionsReachTheCompressor)
{
    // Arithmetic coding and optimized Huffman tables exclude each other, so
    // they are checked in separate runs.
    ConversionOptions arithmetic;
    arithmetic.arithmetic = 1;
    Configured arith_run(arithmetic);
    EXPECT_TRUE(arith_run.info.arith_code);

    ConversionOptions options;
    options.dct_method = JDCT_FLOAT;
    options.optimize = 1;
    options.smoothing = 30;
    options.max_memory_bytes = 5000000;
    Configured run(options);
    EXPECT_EQ(run.info.dct_method, JDCT_FLOAT);
    EXPECT_TRUE(run.info.optimize_coding);
    EXPECT_EQ(run.info.smoothing_factor, 30);
    EXPECT_EQ(run.info.mem->max_memory_to_use, 5000000);

    // The same fields with nothing asked for, which shows that the values above came from the
    // options and not from libjpeg's defaults.
    Configured plain{ConversionOptions{}};
    EXPECT_FALSE(plain.info.arith_code);
    EXPECT_EQ(plain.info.dct_method, JDCT_ISLOW);
    EXPECT_FALSE(plain.info.optimize_coding);
    EXPECT_EQ(plain.info.smoothing_factor, 0);
}

TEST(CompressorSetup, ColourSpace)
{
    Configured colour{ConversionOptions{}};
    EXPECT_EQ(colour.info.jpeg_color_space, JCS_YCbCr);
    EXPECT_EQ(colour.info.num_components, 3);

    ConversionOptions grey;
    grey.grayscale = 1;
    Configured made_grey(grey);
    EXPECT_EQ(made_grey.info.jpeg_color_space, JCS_GRAYSCALE);
    EXPECT_EQ(made_grey.info.num_components, 1);
    EXPECT_EQ(made_grey.info.input_components, 3);  // libjpeg makes the grey image
}

TEST(CompressorSetup, QualityChoosesStandardTables)
{
    Configured unset{ConversionOptions{}};
    // 75 is the quality that jpeg_set_defaults installs, so an unset quality must leave that table
    // in place.
    EXPECT_EQ(installed_table(unset.info, 0), standard_luminance_table(75));

    ConversionOptions options;
    options.quality = 30;
    Configured given(options);
    EXPECT_EQ(installed_table(given.info, 0), standard_luminance_table(30));
}

TEST(CompressorSetup, ProgressiveInstallsLibjpegsScript)
{
    ConversionOptions options;
    options.progressive = 1;
    Configured run(options);
    EXPECT_NE(run.info.scan_info, nullptr);
    EXPECT_GT(run.info.num_scans, 1);
    // libjpeg sets this flag in jpeg_start_compress, when it validates the script, so it also
    // shows that the set-up got as far as starting the compressor.
    EXPECT_TRUE(run.info.progressive_mode);

    Configured sequential{ConversionOptions{}};
    EXPECT_EQ(sequential.info.scan_info, nullptr);
}

TEST(CompressorSetup, VerboseReportsNoScanScript)
{
    ConversionOptions options;
    options.verbose = 1;
    Configured run(options);
    EXPECT_NE(run.messages.find("jfifenc: No scan script is being used\n"), std::string::npos)
        << run.messages;
}

// libjpeg's documented progression for a YCbCr image starts with the DC scan
// of all three components at point transform 1.
TEST(CompressorSetup, VerboseReportsProgressionScript)
{
    ConversionOptions options;
    options.verbose = 1;
    options.progressive = 1;
    Configured run(options);
    // Ss and Se bound the coefficients of a scan, and Ah and Al give the bit position before and
    // after it. Scan 0 thus sends the DC values without their lowest bit, and scan 1 sends
    // luminance coefficients 1 to 5 without their lowest two.
    const std::string expected_start =
        "jfifenc: A scan script with 10 entries is being used:\n"
        "jfifenc:     Scan  0: Ss= 0 Se= 0 Ah= 0 Al= 1  3 components\n"
        "jfifenc:         Color component 0 index: 0\n"
        "jfifenc:         Color component 1 index: 1\n"
        "jfifenc:         Color component 2 index: 2\n"
        "jfifenc:     Scan  1: Ss= 1 Se= 5 Ah= 0 Al= 2  1 components\n"
        "jfifenc:         Color component 0 index: 0\n";
    EXPECT_NE(run.messages.find(expected_start), std::string::npos) << run.messages;
    // The last of the ten entries, numbered from 0. Going from Ah 1 to Al 0 it adds the final bit
    // of luminance coefficients 1 to 63, so finding it shows that the report runs to the end of
    // the script.
    EXPECT_NE(run.messages.find("jfifenc:     Scan  9: Ss= 1 Se=63 Ah= 1 Al= 0  1 components\n"
                                "jfifenc:         Color component 0 index: 0\n"),
              std::string::npos)
        << run.messages;
}

// Whether the set-up reports its scan script as applied: a script that fails
// to load is not a success, though the run goes on.
struct ScanScriptCase {
    const char* name;
    const char* contents;  // nullptr: no file at the path
    bool applied;
};

class ScanScriptOutcome : public testing::TestWithParam<ScanScriptCase> {};

TEST_P(ScanScriptOutcome, ReportedToTheCaller)
{
    const ScanScriptCase& c = GetParam();
    TempFile script(c.contents ? c.contents : "");
    // A name derived from a file that exists just for this test, so nothing should be there. It is
    // kept in a variable because the options hold a bare pointer to its characters, which must
    // stay valid until the set-up has run.
    const std::string missing = script.path() + ".absent";
    ConversionOptions options;
    options.scan_script_path = c.contents ? script.path().c_str() : missing.c_str();
    Configured run(options);
    EXPECT_EQ(run.scan_script_applied, c.applied) << run.messages;
}

// The valid script is one scan of all three components. The malformed one has a letter where a
// number belongs, and like the missing file it must give false while the set-up still returns.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanScriptOutcome,
    testing::Values(ScanScriptCase{"Valid", "0 1 2;", true}, ScanScriptCase{"Missing", nullptr, false},
                    ScanScriptCase{"Malformed", "0 1 2 : 0 x;", false}),
    case_names::by_name);

// A parameter file whose reads fail ends the run, naming the file and the
// system's reason: a scan script that cannot be read is not a malformed one
// to go on without, and a table file is not taken as ending early.
struct UnreadableCase {
    const char* name;
    // A pointer to member lets one test body put the unreadable path into either option.
    const char* ConversionOptions::*path;
};

class UnreadableParameterFile : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableParameterFile, EndsTheRunWithTheSystemsReason)
{
    ConversionOptions options;
    // Every read of /proc/self/mem at offset 0 fails (nothing is mapped there).
    options.*GetParam().path = "/proc/self/mem";
    // Not through Configured: it would capture the message the test looks for.
    const auto configure = [&options] {
        jpeg_compress_struct info;
        ConversionErrors error;
        std::vector<unsigned char> written;
        OutputSink output{append_to_memory, &written, "memory"};
        configure_compressor(&info, &error, options, 17, 9, RPPM_FORMAT, &output);
    };
    // The anchors make this message the whole of stderr, so a further complaint, such as one about
    // a malformed script, would fail the test.
    EXPECT_EXIT(configure(), testing::ExitedWithCode(1),
                "^jfifenc: cannot read '/proc/self/mem': Input/output error\n$");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableParameterFile,
                         testing::Values(UnreadableCase{"Qtables", &ConversionOptions::quant_table_path},
                                         UnreadableCase{"Scans", &ConversionOptions::scan_script_path}),
                         case_names::by_name);

TEST(CompressorSetup, NoScanScriptIsApplied)
{
    Configured run{ConversionOptions{}};
    // With no script asked for there was nothing to fail, so the flag is true. A caller can read
    // false as a script that was requested and not applied.
    EXPECT_TRUE(run.scan_script_applied);
}

// libjpeg's own lines, warnings included, carry the program's prefix and
// keep libjpeg's text.
TEST(CompressorSetup, LibjpegMessagesCarryThePrefix)
{
    Configured run{ConversionOptions{}};
    testing::internal::CaptureStderr();
    // The message is raised by hand. Level -1 marks it as a warning for emit_message, which is why
    // the warning count is expected to go up as well as the line being printed.
    run.error.manager.msg_code = JWRN_TOO_MUCH_DATA;
    (*run.error.manager.emit_message)(reinterpret_cast<j_common_ptr>(&run.info), -1);
    const std::string printed = testing::internal::GetCapturedStderr();
    char text[JMSG_LENGTH_MAX];
    (*run.error.manager.format_message)(reinterpret_cast<j_common_ptr>(&run.info), text);
    EXPECT_EQ(printed, "jfifenc: " + std::string(text) + "\n");
    EXPECT_EQ(run.error.manager.num_warnings, 1);
}

}  // namespace

namespace {

// A run reads its parameter files once, before the first image: the set-up
// applies what was read then, whatever the file holds by the time an image
// reaches it, and reports a fault found then.
TEST(ParameterFilesReadOnce, TheSetUpAppliesWhatWasRead)
{
    std::string table;
    for (int i = 0; i < DCTSIZE2; ++i)
        table += "9 ";
    TempFile tables(table);
    TempFile script("0;1;2;");
    ConversionOptions options;
    options.quant_table_path = tables.path().c_str();
    options.scan_script_path = script.path().c_str();
    const ParameterFiles files = read_parameter_files(options);
    // An assertion that stops the test, because the lines below follow both of these.
    ASSERT_TRUE(files.quant_tables && files.scan_script);
    EXPECT_FALSE(files.quant_tables->fault.found());
    EXPECT_EQ(files.quant_tables->tables.count, 1);
    EXPECT_EQ(files.scan_script->script.scans.size(), 3u);
    // Emptied since: read now, they would give libjpeg's tables and one scan.
    put_file_contents(tables.path(), "");
    put_file_contents(script.path(), "");
    // From here the set-up has the contents already read. The options keep just the address, so
    // files must outlive each run.
    options.parameter_files = &files;

    // Two images in turn show that applying the contents neither uses them up nor changes them.
    for (int image = 0; image < 2; ++image) {
        Configured run(options);
        EXPECT_TRUE(run.scan_script_applied);
        EXPECT_EQ(run.messages, "");
        // The nines arrive unscaled. Had the table been scaled as for libjpeg's default quality of
        // 75, which halves entries, each 9 would have become (9 * 50 + 50) / 100 = 5.
        EXPECT_EQ(installed_table(run.info, 0), std::vector<unsigned>(DCTSIZE2, 9u));
        EXPECT_EQ(run.info.num_scans, 3);
    }
}

TEST(ParameterFilesReadOnce, AFaultIsKeptAndReportedByEachImage)
{
    TempFile script("0 1 2 : 0 x;");
    ConversionOptions options;
    options.scan_script_path = script.path().c_str();
    const ParameterFiles files = read_parameter_files(options);
    ASSERT_TRUE(files.scan_script);
    EXPECT_EQ(parameter_file_fault_text(files.scan_script->fault), "Invalid scan entry format in file " + script.path());
    // The kind of fault decides what follows: a failed read ends the run, while a badly written
    // script is reported and the image goes on without it.
    EXPECT_NE(files.scan_script->fault.failure.code, FailureCode::read_failed);
    options.parameter_files = &files;
    for (int image = 0; image < 2; ++image) {
        Configured run(options);
        EXPECT_FALSE(run.scan_script_applied);
        // An exact match, so each image prints the stored fault and then the line naming the
        // script, once and in that order.
        EXPECT_EQ(run.messages, "jfifenc: Invalid scan entry format in file " + script.path() +
                                    "\njfifenc: Error in scan script '" + script.path() + "'.\n");
    }
}

}  // namespace

namespace {

// A band's compressor beside its image's, both from the same options.
struct ConfiguredBand {
    jpeg_compress_struct info{};
    ConversionErrors error{};
    MemoryOutput output;
    std::string messages;

    ConfiguredBand(const ConversionOptions& options, unsigned index)
    {
        testing::internal::CaptureStderr();
        configure_compressor(&info, &error, options, 17, 9, RPPM_FORMAT, &output, BandOfImage{index});
        messages = testing::internal::GetCapturedStderr();
    }
    ~ConfiguredBand() { jpeg_destroy_compress(&info); }
};

// Flattens the settings that a band must share with its image into one list, so that a single
// comparison covers them. Height, markers, progress and trace level are left out, and the tests
// that care check them separately.
std::vector<int> compression_settings(const jpeg_compress_struct& info)
{
    std::vector<int> settings = {static_cast<int>(info.image_width), info.input_components, info.in_color_space,
                                 info.jpeg_color_space, info.num_components, info.data_precision,
                                 info.arith_code, info.optimize_coding, info.smoothing_factor, info.dct_method,
                                 static_cast<int>(info.restart_interval), info.restart_in_rows,
                                 info.progressive_mode, info.comps_in_scan};
    for (int ci = 0; ci < info.num_components; ++ci) {
        const jpeg_component_info& c = info.comp_info[ci];
        settings.insert(settings.end(), {c.component_id, c.h_samp_factor, c.v_samp_factor, c.quant_tbl_no,
                                         c.dc_tbl_no, c.ac_tbl_no});
    }
    // Slots without a table are null and must be skipped. Table contents are compared, not
    // addresses, since each compressor owns its own copies.
    for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot)
        if (info.quant_tbl_ptrs[slot])
            settings.insert(settings.end(), info.quant_tbl_ptrs[slot]->quantval,
                            info.quant_tbl_ptrs[slot]->quantval + DCTSIZE2);
    for (JHUFF_TBL* const* tables : {info.dc_huff_tbl_ptrs, info.ac_huff_tbl_ptrs})
        for (int slot = 0; slot < NUM_HUFF_TBLS; ++slot)
            if (tables[slot])
                settings.insert(settings.end(), tables[slot]->huffval, tables[slot]->huffval + 256);
    return settings;
}

struct BandRoleCase {
    const char* name;
    void (*adjust)(ConversionOptions&);
    unsigned index;
    // libjpeg prints a trace message when the trace level is at least the message's own level.
    // Level 0 still lets messages of level 0 through, so a silent band needs -1.
    int trace_level;  // the band's
};

void band_plain(ConversionOptions&) {}
void band_verbose_progress(ConversionOptions& o)
{
    o.verbose = 1;
    o.progress = 1;
    o.restart_kind = RESTART_IN_ROWS;
    o.restart_count = 1;
}
// Moves many settings off their defaults at once, so that one dropped on the way to the band shows
// up as a difference from the image.
void band_tables(ConversionOptions& o)
{
    o.quality = 31;
    o.sample_spec = "4:2:0";
    o.slot_spec = "0,1,0";
    o.dct_method = JDCT_FLOAT;
    o.arithmetic = 1;
    o.restart_kind = RESTART_IN_BLOCKS;
    o.restart_count = 3;
}
void band_grey_adaptive(ConversionOptions& o)
{
    o.grayscale = 1;
    o.adaptive = 1;
    o.arithmetic = 1;
}

class BandRole : public testing::TestWithParam<BandRoleCase> {};

// A band is set up as its image, but for what a band does otherwise: no
// JFIF or Adobe marker, nothing said that the image's compressor says, no
// progress of its own, and libjpeg's trace only for band 0.
TEST_P(BandRole, SetUpAsItsImageButForWhatABandDoesOtherwise)
{
    const BandRoleCase& c = GetParam();
    ConversionOptions options;
    c.adjust(options);
    Configured image(options);
    ConfiguredBand band(options, c.index);
    EXPECT_EQ(compression_settings(band.info), compression_settings(image.info));
    EXPECT_EQ(band.info.image_height, 9u);
    // Equal states mean that both compressors have been through jpeg_start_compress, so the
    // settings compared above are those after libjpeg's own adjustments at the start.
    EXPECT_EQ(band.info.global_state, image.info.global_state);  // started
    EXPECT_FALSE(band.info.write_JFIF_header);
    EXPECT_FALSE(band.info.write_Adobe_marker);
    EXPECT_TRUE(image.info.write_JFIF_header);
    EXPECT_EQ(band.info.progress, nullptr);
    EXPECT_EQ(band.info.err->trace_level, c.trace_level);
    EXPECT_EQ(band.messages, "");
}

// The expected trace level depends on the index as well as the options: under the verbose options
// band 0 gets 1 and band 1 gets -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandRole,
    testing::Values(BandRoleCase{"Plain", band_plain, 0, 0}, BandRoleCase{"PlainLaterBand", band_plain, 3, -1},
                    BandRoleCase{"VerboseProgress", band_verbose_progress, 0, 1},
                    BandRoleCase{"VerboseProgressLaterBand", band_verbose_progress, 1, -1},
                    BandRoleCase{"TablesSamplingDctRestart", band_tables, 2, -1},
                    BandRoleCase{"GreyAdaptive", band_grey_adaptive, 0, 0}),
    case_names::by_name);

// The image's scan-script file failed: the image says so once, its bands not again.
TEST(BandRole, AFailedScanScriptIsTheImagesToSay)
{
    TempFile script("0 1 2 : 0 x;");  // malformed
    ConversionOptions options;
    options.scan_script_path = script.path().c_str();
    const ParameterFiles files = read_parameter_files(options);
    options.parameter_files = &files;
    Configured image(options);
    // Without this check the silence expected of the band would prove nothing, since the script
    // might not have failed at all.
    ASSERT_NE(image.messages.find("Error in scan script"), std::string::npos) << image.messages;
    ConfiguredBand band(options, 1);
    EXPECT_EQ(band.messages, "");
    // Both must fall back in the same way, or the band's data would not match the image it belongs
    // to.
    EXPECT_EQ(compression_settings(band.info), compression_settings(image.info));
}

}  // namespace
