// File names in messages: a control character cannot split or forge a line.
#include <string>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "toolkit/shown_name.h"

namespace shown_name_tests {

using case_names::PrintTo;

struct ShownNameCase {
    const char* name;
    std::string given;
    std::string shown;
};

class ShownName : public testing::TestWithParam<ShownNameCase> {};

TEST_P(ShownName, EscapesControlCharactersOnly)
{
    EXPECT_EQ(pm_shown_name(GetParam().given), GetParam().shown);
}

// Tab, line feed and carriage return get their short escapes; the other control bytes become \x
// and two uppercase hex digits, so 0x1b is shown as \x1B. A backslash already in the name is not
// doubled, and UTF-8 bytes pass unchanged. NulInside gives its length, 3, because a string built
// from the bare literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownName,
    testing::Values(ShownNameCase{"Plain", "dir/photo 1.ppm", "dir/photo 1.ppm"},
                    ShownNameCase{"LineFeed", "a\nb", "a\\nb"},
                    ShownNameCase{"TabAndReturn", "a\tb\r", "a\\tb\\r"},
                    ShownNameCase{"OtherControls", std::string("\x01\x1b[31m\x7f", 7), "\\x01\\x1B[31m\\x7F"},
                    ShownNameCase{"NulInside", std::string("a\0b", 3), "a\\x00b"},
                    ShownNameCase{"BackslashAndUtf8Kept", "a\\n \xc3\xa9t\xc3\xa9", "a\\n \xc3\xa9t\xc3\xa9"},
                    ShownNameCase{"Empty", "", ""}),
    case_names::by_name);

}  // namespace shown_name_tests
