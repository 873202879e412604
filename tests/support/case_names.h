// Readable names for parameterised tests: gtest takes only letters, digits
// and '_', and numbers a case it cannot name.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace case_names {

// A case that carries its name prints as that name, in gtest's listings and
// messages, instead of as a dump of its bytes. A test file lets its case
// records use it with `using case_names::PrintTo;` beside them.
template <class Case>
    requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* os)
{
    *os << std::string_view(c.name);
}

// gtest's name generator for such cases: INSTANTIATE_TEST_SUITE_P(..., case_names::by_name).
inline constexpr struct {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return std::string(info.param.name);
    }
} by_name;

}  // namespace case_names

// A name for a case given by command-line words, such as {"--restart=-1"}:
// "restart_Dash1". Leading dashes go, '=' and the gap between words become '_',
// other signs are spelt out, so different command lines keep different names.
std::string command_line_name(const std::vector<std::string>& words);
