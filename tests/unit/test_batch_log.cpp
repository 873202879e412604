// The log's JSON strings: valid UTF-8 kept, what JSON cannot hold raw
// escaped, and each byte that is not UTF-8 as \u00XX; the time a batch has
// left and the line a terminal shows.
#include <string>

#include <gtest/gtest.h>

#include "driver/batch_log.h"
#include "driver/batch_report.h"

namespace batch_log_test {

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
        // Bytes that are not: alone, cut short, overlong, a surrogate, above U+10FFFF.
        {"caf\xe9.pgm", "\"caf\\u00e9.pgm\""},
        {"\xff\x80", "\"\\u00ff\\u0080\""},
        {"\xe2\x82", "\"\\u00e2\\u0082\""},
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},
        {"\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\""},
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(json_string(c.text), c.json) << c.json;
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
