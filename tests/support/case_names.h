// Readable names for parameterised tests: gtest takes only letters, digits
// and '_', and numbers a case it cannot name.
#pragma once

#include <string>
#include <vector>

// A name for a case given by command-line words, such as {"--restart=-1"}:
// "restart_Dash1". Leading dashes go, '=' and the gap between words become '_',
// other signs are spelt out, so different command lines keep different names.
std::string command_line_name(const std::vector<std::string>& words);
