// Toolkit start-up and the options every program answers: --help and
// --version where they stand as options, and the message prefix.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/run_program.h"
#include "toolkit/init.h"
#include "toolkit/option_parser.h"
#include "toolkit/messages.h"

namespace {

using case_names::PrintTo;

// Runs pnm_init and the option parser (a table of a flag, a number and a
// text) in a child process with its output caught. When both return, the
// child prints what is left of the arguments and exits with 99.
ProgramResult run_init(const std::vector<std::string>& args)
{
    // Help, version and option errors end the process, so both calls run in a child, where the
    // test can see the exit status and the two output streams.
    return run_in_child([&args] {
        // Owns the text that the argument pointers lead to, so it must be filled completely before
        // they are taken and not change after that.
        std::vector<std::string> storage = {"prog"};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> vector;
        for (std::string& s : storage)
            vector.push_back(s.data());
        int count = static_cast<int>(vector.size());
        // The identity says "demo" while the first argument is "prog", so the expected messages
        // also show which of the two names becomes the prefix. The count is passed by address here
        // and to the parser, and what is left of it bounds the loop below.
        pnm_init(&count, vector.data(), ProgramIdentity{"demo", "9.8.7", "Usage: demo [options] [file]\n"});
        int verbose = 0;
        int quality = 0;
        const char* comment = nullptr;
        // The names matter to the cases: "verbose" shares its first three letters with "version",
        // which makes --ver and -v ambiguous, and "comment" takes a text, so it can swallow a
        // following --version. The entry with the null name ends the table.
        const OptionEntry table[] = {
            {"verbose", OPT_FLAG, &verbose, 0},
            {"quality", OPT_UINT, &quality, 0},
            {"comment", OPT_STRING, &comment, 0},
            {nullptr, OPT_END, nullptr, 0},
        };
        optParseOptions2(&count, vector.data(), OptionSettings{table});
        std::printf("returned:");
        for (int i = 1; i < count; ++i)
            std::printf(" %s", vector[i]);
        pm_message("still running");
        // Differs from the 0 of help and version and the 1 of a refused option, so the status
        // alone tells that both calls returned.
        return 99;
    });
}

struct InitCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err = "";
};

class Init : public testing::TestWithParam<InitCase> {};

// All three results are compared whole, so a usage text printed beside an error, or a stray
// message beside the version, fails the case too.
TEST_P(Init, HandlesItsOwnOptionsOnly)
{
    const InitCase& c = GetParam();
    ProgramResult result = run_init(c.args);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

const std::string usage = "Usage: demo [options] [file]\n";
const std::string version = "demo 9.8.7\n";
// Goes with status 99: the text given to pm_message, with the prefix and the line end added to it.
const std::string returned_err = "demo: still running\n";

// An option may be shortened as long as one name fits: --vers can only be version, while --ver
// also fits verbose. It does not work the other way, so --helpful is unknown, and only this first
// error is reported. Help is found after a file name but not after "--", and not where --comment
// takes it as its value: "--comment --version file" leaves just "file", and "--comment -h" leaves
// nothing after "returned:".
INSTANTIATE_TEST_SUITE_P(
    Cases, Init,
    testing::Values(InitCase{"HelpTwoDashes", {"--help"}, 0, usage},
                    InitCase{"HelpOneDash", {"-help"}, 0, usage},
                    InitCase{"HelpShortened", {"--he"}, 0, usage},
                    InitCase{"HelpOneLetter", {"-h"}, 0, usage},
                    InitCase{"VersionTwoDashes", {"--version"}, 0, version},
                    InitCase{"VersionOneDash", {"-version"}, 0, version},
                    InitCase{"VersionShortened", {"--vers"}, 0, version},
                    InitCase{"VersionCapitalV", {"-V"}, 0, version},
                    InitCase{"VersionCapitalVTwoDashes", {"--V"}, 0, version},
                    InitCase{"HelpOneLetterTwoDashes", {"--h"}, 0, usage},
                    InitCase{"HelpAfterOtherArguments", {"--quality", "5", "file", "--help"}, 0, usage},
                    InitCase{"FirstOfTheTwoWins", {"--version", "--help"}, 0, version},
                    InitCase{"NothingToDo", {"--verbose", "file"}, 99, "returned: file", returned_err},
                    InitCase{"AfterDoubleDash", {"--", "--help"}, 99, "returned: --help", returned_err},
                    // A value that follows an option taking one is a value.
                    InitCase{"ValueOfAnOption", {"--comment", "--version", "file"}, 99, "returned: file",
                             returned_err},
                    InitCase{"ValueOfAnOptionHelp", {"--comment", "-h"}, 99, "returned:", returned_err},
                    InitCase{"NoPrefixMatch", {"--helpful", "-versions"}, 1, "",
                             "demo: unknown option '--helpful' (demo --help lists them)\n"},
                    InitCase{"VerAmbiguous", {"--ver"}, 1, "",
                             "demo: option '--ver' is ambiguous; it could be '--verbose' or '--version'\n"},
                    InitCase{"HelpTakesNoValue", {"--help=1"}, 1, "",
                             "demo: option --help takes no value, but was given '1'\n"},
                    InitCase{"VersionTakesNoValue", {"-version=x"}, 1, "",
                             "demo: option --version takes no value, but was given 'x'\n"},
                    // The alias is named by its option, and only a capital V is one.
                    InitCase{"CapitalVTakesNoValue", {"-V=1"}, 1, "",
                             "demo: option --version takes no value, but was given '1'\n"},
                    InitCase{"SmallVStillAmbiguous", {"-v"}, 1, "",
                             "demo: option '-v' is ambiguous; it could be '--verbose' or '--version'\n"},
                    InitCase{"HelpMistyped", {"--hepl"}, 1, "",
                             "demo: unknown option '--hepl'; did you mean '--help'? (demo --help lists them)\n"}),
    case_names::by_name);

}  // namespace
