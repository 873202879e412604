// --exif in its four forms and --icc through the built program: every form
// of the same Exif block gives the same APP1 bytes, a profile comes back
// byte for byte through libjpeg's own reader however many APP2 segments it
// takes, the segments stand in their order, and a missing profile file is
// named (the other refusals are rows of test_markers_e2e's table).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/metadata_builder.h"
#include "support/reference_encoder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

using namespace std::string_literals;


// Shared by all tests as the image to encode. It decodes to a width of 6, the value the decode
// checks below expect.
const std::string kLetterF = letter_f_image();

// Collects one string per matching segment, in file order, with any identifier at the start of the
// payload kept. A marker that does not occur gives an empty vector, which is how the tests prove
// absence.
std::vector<std::string> payloads_of(const std::string& jpeg, int marker)
{
    std::vector<std::string> found;
    for (const JpegSegment& s : parse_segments(jpeg))
        if (s.marker == marker)
            found.emplace_back(s.payload.begin(), s.payload.end());
    return found;
}

// A camera-like JPEG: an XMP APP1 first, then the Exif APP1, then the image.
std::string jpeg_carrying(const std::string& exif)
{
    const ReferenceImage image{16, 8, 3, std::vector<uint8_t>(16 * 8 * 3, 77)};
    return reference_jpeg(image, {}, [&](j_compress_ptr compressor) {
        // The s suffix keeps the zero byte and what follows it; built from a plain char pointer,
        // the string would end at that zero.
        const std::string xmp = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"s;
        // Written ahead of the Exif block, so a program that simply took the first APP1 would copy
        // this packet and fail the payload comparison.
        jpeg_write_marker(compressor, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(xmp.data()),
                          static_cast<unsigned>(xmp.size()));
        jpeg_write_marker(compressor, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    });
}

// ---- --exif: four forms, one result ----

enum class Form { length_prefixed, raw, bare, jpeg };

struct FormCase {
    const char* name;
    Form form;
    // Counts the six identifier bytes but not the segment's length field, so a bare file is six
    // bytes shorter: 40 here means 34 in the file.
    size_t size;  // of the Exif payload
    bool from_stdin;
    TiffOrder order = TiffOrder::big_endian;
};

std::string file_in_form(Form form, const std::string& payload)
{
    switch (form) {
    case Form::length_prefixed:
        // A JPEG segment length counts its own two bytes: a payload of 40 is stored as 42, and
        // 65533 as 65535, the most that 16 bits hold.
        return big_endian_16(static_cast<unsigned>(payload.size() + 2)) + payload;
    case Form::raw:
        return payload;
    case Form::bare:  // as exiftool writes it: no identifier, the TIFF header first
        return payload.substr(6);
    case Form::jpeg:
        return jpeg_carrying(payload);
    }
    // Reached only by a value outside the enumeration, since each named form returns above.
    return {};
}

const FormCase form_cases[] = {
    {"PrefixedSmall", Form::length_prefixed, 40, false},
    {"RawSmall", Form::raw, 40, false},
    {"JpegSmall", Form::jpeg, 40, false},
    // Exif blocks with thumbnails: lengths from 32768 on were refused before.
    {"PrefixedAbove32K", Form::length_prefixed, 40000, false},
    {"RawAbove32K", Form::raw, 40000, false},
    {"JpegAbove32K", Form::jpeg, 40000, false},
    {"PrefixedLargest", Form::length_prefixed, 65533, false},
    {"RawLargest", Form::raw, 65533, false},
    {"JpegLargest", Form::jpeg, 65533, false},
    {"PrefixedOnStandardInput", Form::length_prefixed, 300, true},
    {"RawOnStandardInput", Form::raw, 300, true},
    {"JpegOnStandardInput", Form::jpeg, 300, true},
    {"BareBigEndian", Form::bare, 40, false},
    {"BareLittleEndian", Form::bare, 40, false, TiffOrder::little_endian},
    {"BareAbove32K", Form::bare, 40000, false, TiffOrder::little_endian},
    {"BareLargest", Form::bare, 65533, false},
    {"BareLittleEndianLargest", Form::bare, 65533, false, TiffOrder::little_endian},
    {"BareOnStandardInput", Form::bare, 300, true, TiffOrder::little_endian},
    {"RawLittleEndian", Form::raw, 300, false, TiffOrder::little_endian},
};

class ExifForms : public testing::TestWithParam<FormCase> {};

// Each form is compared with the builder's payload, not with another form's output, so an error
// common to all forms would still show.
TEST_P(ExifForms, GiveTheSameApp1)
{
    const FormCase& c = GetParam();
    const std::string payload = exif_payload(c.size, c.order);
    const std::string file = file_in_form(c.form, payload);
    const TempFile image(kLetterF, ".pgm");
    const TempFile exif(file);

    // The image is named by path in both branches, which leaves standard input free to carry the
    // Exif file's bytes.
    const ProgramResult r =
        c.from_stdin ? run_jfifenc({"--exif=-", "--comment=c", image.path()}, file)
                     : run_jfifenc({"--exif=" + exif.path(), "--comment=c", image.path()});

    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> app1 = payloads_of(r.out, kApp1);
    // Stops before app1[0] is read if nothing was written. The exact count also shows, for the
    // JPEG form, that the XMP segment was not copied along.
    ASSERT_EQ(app1.size(), 1u);
    // Compared inside EXPECT_TRUE so that a mismatch reports a size instead of printing up to
    // 65533 binary bytes.
    EXPECT_TRUE(app1[0] == payload) << "APP1 of " << app1[0].size() << " bytes differs";
    const std::vector<int> markers = marker_sequence(r.out);
    // Must precede the next check, whose begin() + 5 would run past the end of a shorter sequence.
    ASSERT_GE(markers.size(), 5u);
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + 5),
              (std::vector<int>{kSoi, kApp0, kCom, kApp1, kDqt}));
    EXPECT_EQ(decode_jpeg(r.out).width, 6);
}

INSTANTIATE_TEST_SUITE_P(Markers, ExifForms, testing::ValuesIn(form_cases),
                         case_names::by_name);

// ---- --icc ----

struct ProfileCase {
    const char* name;
    size_t size;
    size_t segments;
    bool from_stdin;
};

// One APP2 segment holds 65535 - 2 length bytes - 14 bytes of ICC identifier, sequence number and
// count = 65519 profile bytes. So 65520 needs two segments, and 150000 needs three: 65519 + 65519
// + 18962.
const ProfileCase profile_cases[] = {
    {"Small", 132, 1, false},
    {"FillsOneSegment", 65519, 1, false},
    {"OneByteIntoASecond", 65520, 2, false},
    {"Over64KiB", 150000, 3, false},
    {"OnStandardInput", 70000, 2, true},
};

class IccRoundTrip : public testing::TestWithParam<ProfileCase> {};

TEST_P(IccRoundTrip, ReadsBackByteForByte)
{
    const ProfileCase& c = GetParam();
    const std::string profile = icc_profile_bytes(c.size);
    const TempFile image(kLetterF, ".pgm");
    const TempFile icc(profile);

    const ProgramResult r = c.from_stdin ? run_jfifenc({"--icc=-", image.path()}, profile)
                                         : run_jfifenc({"--icc=" + icc.path(), image.path()});

    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const DecodedImage decoded = decode_jpeg(r.out);
    EXPECT_EQ(decoded.width, 6);
    EXPECT_TRUE(std::string(decoded.icc_profile.begin(), decoded.icc_profile.end()) == profile)
        << "profile of " << decoded.icc_profile.size() << " bytes read back, " << c.size << " written";
    const std::vector<int> markers = marker_sequence(r.out);
    std::vector<int> expected{kSoi, kApp0};
    // Adds one APP2 per expected segment; with three, the sequence is SOI, APP0, APP2, APP2, APP2,
    // DQT, so the segments must also be adjacent.
    expected.insert(expected.end(), c.segments, kApp2);
    expected.push_back(kDqt);
    ASSERT_GE(markers.size(), expected.size());
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + expected.size()), expected);
    // Counts over the whole file, because the prefix comparison above would miss a surplus APP2
    // after the first table. The cast matches the signed result of std::count.
    EXPECT_EQ(std::count(markers.begin(), markers.end(), kApp2), static_cast<long>(c.segments));
}

INSTANTIATE_TEST_SUITE_P(Markers, IccRoundTrip, testing::ValuesIn(profile_cases),
                         case_names::by_name);

TEST(Markers, AllThreeInOrderBeforeTheTables)
{
    // Takes two segments, 65519 + 34481 bytes, hence the two APP2 entries expected below.
    const std::string profile = icc_profile_bytes(100000);
    const std::string exif = exif_payload(500);
    const TempFile image(kLetterF, ".pgm");
    const TempFile icc(profile);
    const TempFile camera(jpeg_carrying(exif));

    // Given in the opposite order to the one they are written in.
    const ProgramResult r = run_jfifenc(
        {"--icc=" + icc.path(), "--exif=" + camera.path(), "--comment=F", "--verbose", image.path()});

    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<int> markers = marker_sequence(r.out);
    const std::vector<int> expected{kSoi, kApp0, kCom, kApp1, kApp2, kApp2, kDqt};
    ASSERT_GE(markers.size(), expected.size());
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + expected.size()), expected);
    EXPECT_EQ(payloads_of(r.out, kCom), std::vector<std::string>{"F"});
    // Comparing whole vectors checks number and content together: the camera file's XMP packet
    // would appear as a second element.
    EXPECT_EQ(payloads_of(r.out, kApp1), std::vector<std::string>{exif});
    const DecodedImage decoded = decode_jpeg(r.out);
    EXPECT_TRUE(std::string(decoded.icc_profile.begin(), decoded.icc_profile.end()) == profile);
    // Searched for within the output, so other verbose lines do not matter, while the path, byte
    // count and segment count must all match.
    EXPECT_NE(r.err.find(": Embedding the ICC profile from '" + icc.path() +
                         "': 100000 bytes in 2 APP2 segments.\n"),
              std::string::npos)
        << r.err;
}

TEST(Markers, NoProfileWithoutTheOption)
{
    const TempFile image(kLetterF, ".pgm");
    // Verbose, so that a message about embedding a profile would have a chance to appear and be
    // caught below.
    const ProgramResult r = run_jfifenc({"--verbose", image.path()});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(payloads_of(r.out, kApp2).empty());
    EXPECT_EQ(r.err.find("ICC"), std::string::npos) << r.err;
}

TEST(RefusedIccFile, MissingOrADirectoryIsNamed)
{
    const TempFile image(kLetterF, ".pgm");
    const std::string missing = image.path() + ".no-such-profile";
    // Two different failures: the first path cannot be opened at all, whereas a directory can be
    // opened for reading on POSIX systems and fails only when read.
    for (const std::string& path : {missing, std::string("/tmp")}) {
        const ProgramResult r = run_jfifenc({"--icc=" + path, image.path()});
        // Non-fatal checks, so a failure on the first path does not keep the second from being
        // tried.
        EXPECT_EQ(r.exit_status, 1) << path;
        EXPECT_NE(r.err.find("'" + path + "'"), std::string::npos) << r.err;
        // Accepts either no output or a JPEG without a profile; the order of the test keeps empty
        // output away from the segment parser.
        EXPECT_TRUE(r.out.empty() || payloads_of(r.out, kApp2).empty()) << path;
    }
}

}  // namespace
