// The log's JSON strings: valid UTF-8 kept, what JSON cannot hold raw
// escaped, what is not UTF-8 written as U+FFFD, with the exact bytes of such
// a name in base64 beside it; checked with a decoder of UTF-8 and a reader
// of JSON of the tests' own. Also the time a batch has left and the line a
// terminal shows.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "driver/batch_log.h"
#include "driver/batch_report.h"
#include "support/json_lines.h"
#include "support/utf8_check.h"

namespace batch_log_test {

const std::string R = "\xef\xbf\xbd";  // U+FFFD, REPLACEMENT CHARACTER

struct EscapeCase {
    std::string text;
    std::string json;
};

TEST(BatchLog, JsonStrings)
{
    const EscapeCase cases[] = {
        {"photos/a.ppm", "\"photos/a.ppm\""},
        {"", "\"\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"new\nline\ttab\rret\bback\fform", "\"new\\nline\\ttab\\rret\\bback\\fform\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1f\x7f", "\"\\u001f\\u007f\""},
        // Valid UTF-8 of every length, as it is.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7\""},
        {"caf\xe9.pgm", "\"caf" + R + ".pgm\""},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(json_string(c.text), c.json) << c.json;
}

// A name of each class of bytes and what a JSON reader must read in its
// place: one U+FFFD for each byte that cannot begin a character, and one
// for the longest start of a sequence that is cut short (Unicode's
// "maximal subpart", what Python's and browsers' decoders do).
struct ByteClassCase {
    const char* what;
    std::string name;
    std::string read;
};

const ByteClassCase kByteClasses[] = {
    {"ASCII", "a b!#'(1)-x.ppm", "a b!#'(1)-x.ppm"},
    {"two bytes, lowest and highest", "\xc2\x80\xdf\xbf", "\xc2\x80\xdf\xbf"},
    {"three bytes, E0 lowest", "\xe0\xa0\x80", "\xe0\xa0\x80"},
    {"three bytes, last below the surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
    {"three bytes, highest", "\xef\xbf\xbf", "\xef\xbf\xbf"},
    {"four bytes, F0 lowest", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
    {"four bytes, U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"continuation bytes alone", "a\x80" "b\xbf", "a" + R + "b" + R},
    {"Latin-1", "caf\xe9.pgm", "caf" + R + ".pgm"},
    {"C0 overlong", "\xc0\xaf", R + R},
    {"C1 overlong", "\xc1\xbf", R + R},
    {"E0 overlong", "\xe0\x9f\xbf", R + R + R},
    {"ED surrogate", "\xed\xa0\x80", R + R + R},
    {"ED low surrogate", "\xed\xbf\xbf", R + R + R},
    {"F0 overlong", "\xf0\x8f\xbf\xbf", R + R + R + R},
    {"F4 above U+10FFFF", "\xf4\x90\x80\x80", R + R + R + R},
    {"F5 lead", "\xf5\x80\x80\x80", R + R + R + R},
    {"F8 to FF leads", "\xf8\xfb\xfc\xfe\xff", R + R + R + R + R},
    {"two bytes cut short", "x\xc3", "x" + R},
    {"three bytes cut short", "\xe2\x82", R},
    {"three bytes cut short before ASCII", "\xe2\x82x", R + "x"},
    {"four bytes cut short", "\xf0\x9f\x93.ppm", R + ".ppm"},
    {"four bytes cut by another lead", "\xf0\x9f\xc3\xa9", R + "\xc3\xa9"},
    {"control characters", "\x01\x1f\x7f", "\x01\x1f\x7f"},
};

// The log line of a record named name, read back by the tests' reader.
JsonObject read_back(const std::string& name)
{
    ImageRecord record;
    record.input = name;
    record.output = "out/" + name;
    const std::string line = log_line(record);
    EXPECT_EQ(first_invalid_utf8(line), std::nullopt) << line;
    std::string fault;
    const auto objects = parse_json_lines(line, &fault);
    EXPECT_TRUE(objects) << fault << ": " << line;
    if (!objects || objects->size() != 1)
        return {};
    return objects->front();
}

TEST(BatchLog, EveryByteClassReadsBackAsUnicodeSaysWithTheExactBytesBeside)
{
    for (const ByteClassCase& c : kByteClasses) {
        SCOPED_TRACE(c.what);
        const JsonObject record = read_back(c.name);
        ASSERT_EQ(record.count("input"), 1u);
        EXPECT_EQ(record.at("input").text, c.read);
        EXPECT_EQ(record.at("output").text, "out/" + c.read);
        const bool valid = !first_invalid_utf8(c.name);
        EXPECT_EQ(valid, c.read == c.name) << "the case's own expectation";
        EXPECT_EQ(is_utf8(c.name), valid);
        EXPECT_EQ(record.count("input_bytes"), valid ? 0u : 1u);
        EXPECT_EQ(record.count("output_bytes"), valid ? 0u : 1u);
        if (!valid) {
            EXPECT_EQ(from_base64(record.at("input_bytes").text), c.name);
            EXPECT_EQ(from_base64(record.at("output_bytes").text), "out/" + c.name);
        }
    }
}

// Every pair of bytes, each between two letters: the line is UTF-8 and JSON,
// a valid name reads back as it is, any other comes back whole in base64.
TEST(BatchLog, EveryPairOfBytesMakesAValidLine)
{
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const std::string name = std::string("a") + static_cast<char>(first) + static_cast<char>(second) + "z";
            ImageRecord named;
            named.input = name;
            named.output = "o.jpg";
            const std::string line = log_line(named);
            ASSERT_EQ(first_invalid_utf8(line), std::nullopt) << first << " " << second;
            std::string fault;
            const auto objects = parse_json_lines(line, &fault);
            ASSERT_TRUE(objects && objects->size() == 1) << first << " " << second << ": " << fault;
            const JsonObject& record = objects->front();
            if (!first_invalid_utf8(name)) {
                ASSERT_EQ(record.at("input").text, name) << first << " " << second;
                ASSERT_EQ(record.count("input_bytes"), 0u) << first << " " << second;
            } else {
                ASSERT_EQ(record.count("input_bytes"), 1u) << first << " " << second;
                ASSERT_EQ(from_base64(record.at("input_bytes").text), name) << first << " " << second;
                ASSERT_EQ(first_invalid_utf8(record.at("input").text), std::nullopt);
            }
        }
    }
}

TEST(BatchLog, Base64)
{
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    EXPECT_EQ(base64("foob"), "Zm9vYg==");
    EXPECT_EQ(base64("\xff\xfe\xfd"), "//79");
}

TEST(BatchLog, LineOfAnImage)
{
    ImageRecord record;
    record.input = "a.ppm";
    record.output = "out/a.jpg";
    record.status = "failed";
    record.message = "jfifenc: a.ppm: premature end of file in row 3\n";
    record.bytes_in = 120;
    record.milliseconds = 4;
    EXPECT_EQ(log_line(record),
              "{\"input\":\"a.ppm\",\"output\":\"out/a.jpg\",\"status\":\"failed\",\"message\":\"jfifenc: a.ppm: "
              "premature end of file in row 3\\n\",\"width\":null,\"height\":null,\"bytes_in\":120,"
              "\"bytes_out\":0,\"milliseconds\":4}\n");
    record.input = "caf\xe9.ppm";
    record.output = "";
    record.message = "";
    EXPECT_EQ(log_line(record),
              "{\"input\":\"caf" + R + ".ppm\",\"input_bytes\":\"Y2Fm6S5wcG0=\",\"output\":null,\"status\":\"failed\","
              "\"message\":\"\",\"width\":null,\"height\":null,\"bytes_in\":120,\"bytes_out\":0,\"milliseconds\":4}\n");
}

// The tests' reader reads escapes as JSON does: UTF-16 code units, a
// surrogate pair one character, a surrogate alone refused, as is a line
// that is not UTF-8.
TEST(BatchLog, TestReaderDecodesEscapesAsJson)
{
    std::string fault;
    const auto read = parse_json_lines("{\"a\":\"\\u00e9\\u20ac\\ud83d\\udcf7\\u0041\"}\n", &fault);
    ASSERT_TRUE(read) << fault;
    EXPECT_EQ(read->front().at("a").text, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7" "A");
    for (const char* bad : {"{\"a\":\"\\ud83d\"}\n", "{\"a\":\"\\udcf7\"}\n", "{\"a\":\"\\ud83dx\"}\n",
                            "{\"a\":\"caf\xe9\"}\n", "{\"a\":\"\xed\xa0\x80\"}\n"})
        EXPECT_FALSE(parse_json_lines(bad, &fault)) << bad;
}

struct LeftCase {
    uint64_t done, total;
    double seconds;
    const char* left;
};

TEST(BatchReport, TimeLeftAtThePaceSoFar)
{
    const LeftCase cases[] = {
        {0, 100, 5.0, ""},
        {50, 100, 10.0, "about 10 s"},
        {25, 100, 30.0, "about 1 min 30 s"},
        {1, 100, 100.0, "about 2 h 45 min"},
        {100, 100, 7.0, "about 0 s"},
    };
    for (const LeftCase& c : cases)
        EXPECT_EQ(time_left(c.done, c.total, c.seconds), c.left) << c.done << " of " << c.total;
}

TEST(BatchReport, ProgressLineKeepsWithinItsColumns)
{
    EXPECT_EQ(progress_line(3, 10, "about 4 s", "photos/a.ppm", 70), "3/10, about 4 s left: photos/a.ppm");
    EXPECT_EQ(progress_line(0, 10, "", "photos/a.ppm", 70), "0/10: photos/a.ppm");
    const std::string cut = progress_line(3, 10, "about 4 s", std::string(100, 'x') + "/end.ppm", 40);
    EXPECT_EQ(cut.size(), 40u);
    EXPECT_EQ(cut, "3/10, about 4 s left: ...xxxxxxx/end.ppm");
    // Not inside a character: the cut moves past its continuation bytes.
    const std::string utf8 = progress_line(1, 2, "", std::string(20, 'x') + "\xc3\xa9\xc3\xa9", 11);
    EXPECT_EQ(utf8, "1/2: ...\xc3\xa9");
}

TEST(BatchReport, SummaryLine)
{
    char line[256];
    batch_summary(BatchTotals{198, 1, 1, 184320000, 12165312, 4.214}, line);
    EXPECT_STREQ(line, "images: 198 converted, 1 skipped, 1 failed; bytes: 184320000 read, 12165312 written; 4.21 s");
}

}  // namespace batch_log_test
