// --comment and --exif through the built program: where the COM and APP1
// segments land, what they carry, and every way an Exif file or an ICC
// profile file can be refused, an endless one on standard input included.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/case_names.h"
#include "support/jpeg_inspect.h"
#include "support/metadata_builder.h"
#include "support/run_program.h"
#include "support/temp_files.h"

namespace {

using case_names::PrintTo;

using namespace std::string_literals;


const std::string kImage = letter_f_image();

// Stand for the Exif or profile file's path in arguments and expected messages.
const std::string kExifPath = "{exif}";
const std::string kIccPath = "{icc}";

std::string with_path(std::string text, const std::string& path)
{
    for (const std::string& placeholder : {kExifPath, kIccPath}) {
        const auto at = text.find(placeholder);
        if (at != std::string::npos)
            text.replace(at, placeholder.size(), path);
    }
    return text;
}

std::string payload_of(const std::string& jpeg, int marker)
{
    for (const JpegSegment& s : parse_segments(jpeg))
        if (s.marker == marker)
            return std::string(s.payload.begin(), s.payload.end());
    ADD_FAILURE() << "no segment 0x" << std::hex << marker;
    return {};
}

struct WrittenCase {
    const char* name;
    std::vector<std::string> args;  // the image path is appended
    std::string exif_file;          // contents of the file {exif} names
    std::string exif_stdin;         // for --exif=-
    std::vector<int> leading_markers;
    std::optional<std::string> comment;  // the COM payload, when one is expected
    std::optional<std::string> exif;     // the APP1 payload, when one is expected
};

const WrittenCase written_cases[] = {
    {"CommentOnly", {"--comment=hello, world"}, "", "", {kSoi, kApp0, kCom, kDqt}, "hello, world",
     std::nullopt},
    {"EmptyComment", {"--comment="}, "", "", {kSoi, kApp0, kCom, kDqt}, "", std::nullopt},
    {"ExifOnly", {"--exif={exif}"}, "\x00\x06" "Exif"s, "", {kSoi, kApp0, kApp1, kDqt},
     std::nullopt, "Exif"},
    {"CommentFirstWhateverTheOrderGiven", {"--exif={exif}", "--comment=c"}, "\x00\x05\xFF\x00\x7F"s,
     "", {kSoi, kApp0, kCom, kApp1, kDqt}, "c", "\xFF\x00\x7F"s},
    {"BytesAfterPayloadIgnored", {"--exif={exif}"}, "\x00\x04" "ab" "cdef"s, "",
     {kSoi, kApp0, kApp1, kDqt}, std::nullopt, "ab"},
    {"LengthZeroWritesNothing", {"--exif={exif}"}, "\x00\x00" "abc"s, "", {kSoi, kApp0, kDqt},
     std::nullopt, std::nullopt},
    {"LengthTwoWritesEmptyApp1", {"--exif={exif}"}, "\x00\x02"s, "", {kSoi, kApp0, kApp1, kDqt},
     std::nullopt, ""},
    {"ExifFromStandardInput", {"--comment=x", "--exif=-"}, "", "\x00\x05" "std"s,
     {kSoi, kApp0, kCom, kApp1, kDqt}, "x", "std"},
    // As exiftool writes a block: a TIFF header first (an empty directory at
    // offset 8 here), to which the identifier is added.
    {"BareBigEndianBlock", {"--exif={exif}"}, "MM\0\x2A\0\0\0\x08\0\0\0\0\0\0"s, "",
     {kSoi, kApp0, kApp1, kDqt}, std::nullopt, "Exif\0\0MM\0\x2A\0\0\0\x08\0\0\0\0\0\0"s},
    {"BareLittleEndianBlockFromStandardInput", {"--exif=-"}, "",
     "II\x2A\0\x08\0\0\0\0\0\0\0\0\0"s, {kSoi, kApp0, kApp1, kDqt}, std::nullopt,
     "Exif\0\0II\x2A\0\x08\0\0\0\0\0\0\0\0\0"s},
};

class WrittenMarkers : public testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenMarkers, FollowApp0AndPrecedeTheTables)
{
    const WrittenCase& c = GetParam();
    const TempFile image(kImage, ".pgm");
    const TempFile exif(c.exif_file);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(with_path(a, exif.path()));
    args.push_back(image.path());

    const ProgramResult r = run_jfifenc(args, c.exif_stdin);

    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<int> markers = marker_sequence(r.out);
    ASSERT_GE(markers.size(), c.leading_markers.size());
    EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + c.leading_markers.size()),
              c.leading_markers);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), kCom), c.comment ? 1 : 0);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), kApp1), c.exif ? 1 : 0);
    if (c.comment) {
        EXPECT_EQ(payload_of(r.out, kCom), *c.comment);
    }
    if (c.exif) {
        EXPECT_EQ(payload_of(r.out, kApp1), *c.exif);
    }
    const DecodedImage decoded = decode_jpeg(r.out);
    EXPECT_EQ(decoded.width, 6);
    EXPECT_EQ(decoded.height, 5);
}

INSTANTIATE_TEST_SUITE_P(Markers, WrittenMarkers, testing::ValuesIn(written_cases),
                         [](const testing::TestParamInfo<WrittenCase>& info) {
                             return info.param.name;
                         });

// A JPEG's opening: SOI and a JFIF APP0 of 16 bytes, so the next segment is at offset 20.
const std::string kJpegStart = "\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x02\0\0\x01\0\x01\0\0"s;
const std::string kXmpSegment = "\xFF\xE1\x00\x0Ahttp:/\0\0"s;
const std::string kStartOfScan = "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00"s;

struct RefusedFileCase {
    const char* name;
    std::string file;  // contents of the file {exif} or {icc} names
    std::string arg;   // the option's value
    std::string stdin_data;
    std::string message;
    std::string option = "--exif";
};

const std::string kIcc = "--icc";

std::string replaced(std::string bytes, size_t at, const std::string& with)
{
    return bytes.replace(at, with.size(), with);
}

const RefusedFileCase refused_file_cases[] = {
    {"LengthOne", "\x00\x01" "abc"s, "{exif}", "",
     "Exif header file '{exif}' has an invalid length of 1 (the length counts its own two bytes)"},
    // Lengths from 32768 up are read unsigned: these files are merely short.
    {"Length32768BeyondFile", "\x80\x00" "abc"s, "{exif}", "",
     "Premature end of file on exif header file '{exif}'.  Should be 32766 bytes of data, read only 3"},
    {"Length65535BeyondFile", "\xFF\xFF" "abc"s, "{exif}", "",
     "Premature end of file on exif header file '{exif}'.  Should be 65533 bytes of data, read only 3"},
    {"LengthBeyondFile", "\x00\x0A" "abc"s, "{exif}", "",
     "Premature end of file on exif header file '{exif}'.  Should be 8 bytes of data, read only 3"},
    {"LengthBeyondEmptyPayload", "\x00\x03"s, "{exif}", "",
     "Premature end of file on exif header file '{exif}'.  Should be 1 bytes of data, read only 0"},
    {"EmptyFile", "", "{exif}", "", "Exif header file '{exif}' ends before its two length bytes"},
    {"OneByteFile", "\x00"s, "{exif}", "",
     "Exif header file '{exif}' ends before its two length bytes"},
    {"OneByteOnStandardInput", "", "-", "\x00"s,
     "Exif header file '-' ends before its two length bytes"},
    {"ShortOnStandardInput", "", "-", "\x00\x09" "ab"s,
     "Premature end of file on exif header file '-'.  Should be 7 bytes of data, read only 2"},
    {"RawBlockTooLarge", exif_payload(65534), "{exif}", "",
     "Exif header file '{exif}' is a raw Exif block of more than 65533 bytes; an APP1 segment holds "
     "at most 65533"},
    {"RawBlockTooLargeOnStandardInput", "", "-", exif_payload(100000),
     "Exif header file '-' is a raw Exif block of more than 65533 bytes; an APP1 segment holds at "
     "most 65533"},
    // exiftool's form: the identifier is put in front, so 6 bytes fewer fit.
    {"BareBlockTooLarge", exif_payload(65534).substr(6), "{exif}", "",
     "Exif header file '{exif}' is a bare Exif block of more than 65527 bytes; an APP1 segment "
     "holds at most 65533 with the 6-byte identifier"},
    {"BareBlockTooLargeOnStandardInput", "", "-",
     exif_payload(100000, TiffOrder::little_endian).substr(6),
     "Exif header file '-' is a bare Exif block of more than 65527 bytes; an APP1 segment holds at "
     "most 65533 with the 6-byte identifier"},
    {"JpegWithoutExif", kJpegStart + kXmpSegment + kStartOfScan + "\xFF\xE1\x00\x08Exif\0\0"s,
     "{exif}", "", "Exif header file '{exif}' is a JPEG without an Exif APP1 segment"},
    {"JpegTruncated", kJpegStart.substr(0, 12), "{exif}", "",
     "Exif header file '{exif}' is a JPEG cut short: the segment at offset 2 runs past the end of "
     "the file"},
    {"JpegEndingBeforeAnyScan", kJpegStart + kXmpSegment, "{exif}", "",
     "Exif header file '{exif}' is a JPEG cut short: it ends at offset 32, before any Exif segment "
     "or scan"},
    {"JpegApp1RunsPastItsEnd", kJpegStart + "\xFF\xE1\x01\x00"s + exif_payload(100), "{exif}", "",
     "Exif header file '{exif}' is a JPEG cut short: the segment at offset 20 runs past the end of "
     "the file"},
    {"JpegWithoutMarker", kJpegStart + "JFIF"s, "{exif}", "",
     "Exif header file '{exif}' is not a valid JPEG: no marker at offset 20"},
    {"JpegSegmentLengthZero", kJpegStart + "\xFF\xE1\x00\x00"s + exif_payload(20), "{exif}", "",
     "Exif header file '{exif}' is not a valid JPEG: the segment at offset 20 has a length of 0"},
    {"IccEmpty", "", "{icc}", "", "ICC profile file '{icc}' is empty", kIcc},
    {"IccShorterThanHeader", icc_profile_bytes(132).substr(0, 100), "{icc}", "",
     "ICC profile file '{icc}' is not an ICC profile: 100 bytes, shorter than the 128-byte profile "
     "header", kIcc},
    {"IccSizeFieldDisagrees", replaced(icc_profile_bytes(4000), 0, big_endian_32(4096)), "{icc}", "",
     "ICC profile file '{icc}' is not an ICC profile: its header gives a size of 4096 bytes, the "
     "file holds 4000", kIcc},
    // "P2\n6" read as a size is 0x50320A36; the image is 69 bytes.
    {"IccAnImageInstead", kImage + std::string(200, '\n'), "{icc}", "",
     "ICC profile file '{icc}' is not an ICC profile: its header gives a size of 1345456694 bytes, "
     "the file holds 269", kIcc},
    {"IccNoSignature", replaced(icc_profile_bytes(4000), 36, "acsq"), "{icc}", "",
     "ICC profile file '{icc}' is not an ICC profile: no 'acsp' signature at offset 36", kIcc},
};

class RefusedFile : public testing::TestWithParam<RefusedFileCase> {};

TEST_P(RefusedFile, EndsWithItsMessage)
{
    const RefusedFileCase& c = GetParam();
    const TempFile image(kImage, ".pgm");
    const TempFile file(c.file);

    const ProgramResult r =
        run_jfifenc({c.option + "=" + with_path(c.arg, file.path()), image.path()}, c.stdin_data);

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(r.err.ends_with(": " + with_path(c.message, file.path()) + "\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Markers, RefusedFile, testing::ValuesIn(refused_file_cases),
                         [](const testing::TestParamInfo<RefusedFileCase>& info) {
                             return info.param.name;
                         });

// A raw or bare block on standard input that never ends: the program reads
// one byte past what a segment holds and stops with the size message. It
// used to read to the end to count the size, and so never ended.
struct EndlessCase {
    const char* name;
    std::string head;  // then zeros without end
    std::string message;
};

const EndlessCase endless_cases[] = {
    {"Raw", "Exif\0\0"s,
     "Exif header file '-' is a raw Exif block of more than 65533 bytes; an APP1 segment holds at "
     "most 65533"},
    {"Bare", "MM\0\x2A"s,
     "Exif header file '-' is a bare Exif block of more than 65527 bytes; an APP1 segment holds at "
     "most 65533 with the 6-byte identifier"},
};

class EndlessExifOnStandardInput : public testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessExifOnStandardInput, StopsWithTheSizeMessage)
{
    const EndlessCase& c = GetParam();
    const TempFile image(kImage, ".pgm");
    std::signal(SIGPIPE, SIG_IGN);  // the writer learns of the program's end from EPIPE
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::thread writer([&] {
        std::string data = c.head;
        const std::string zeros(65536, '\0');
        while (write(ends[1], data.data(), data.size()) > 0)
            data = zeros;
        close(ends[1]);
    });
    LaunchHooks hooks;
    hooks.in_child = [&] { dup2(ends[0], 0); };
    hooks.started = [&](pid_t) { close(ends[0]); };  // the program holds the only reading end
    hooks.deadline_seconds = 60;

    const ProgramResult r = run_jfifenc({"--exif=-", image.path()}, "", hooks);
    writer.join();

    EXPECT_FALSE(r.hung) << "still reading the endless stream at the deadline";
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "jfifenc: " + c.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, EndlessExifOnStandardInput, testing::ValuesIn(endless_cases),
                         case_names::by_name);

TEST(MissingExifFile, EndsNamingTheFile)
{
    const TempFile image(kImage, ".pgm");
    const std::string missing = image.path() + ".no-such-exif";

    const ProgramResult r = run_jfifenc({"--exif=" + missing, image.path()});

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

}  // namespace
