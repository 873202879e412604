/*
 * Counts a program's instructions by running it under valgrind in a child process and reading the
 * file callgrind leaves behind. count_instructions builds the command, waits for the child and
 * calls callgrind_total only after a zero exit. The output file has one fixed name per cache
 * directory, so counts sharing a cache must run one after another.
 */
#include "callgrind_count.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern "C" char** environ;

namespace {

// The instructions callgrind counted, from the totals line of its output file.
long long callgrind_total(const std::string& out_file)
{
    FILE* f = std::fopen(out_file.c_str(), "r");
    if (!f)
        return -1;
    long long total = -1;
    char line[4096];
    // A totals line wins wherever it stands; a summary line counts only while nothing has been
    // found. With neither, the result stays -1.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "totals:", 7) == 0 || (total < 0 && std::strncmp(line, "summary:", 8) == 0))
            total = std::atoll(line + (line[0] == 't' ? 7 : 8));
    std::fclose(f);
    // Removed so that a later count cannot pick up this one's figure.
    std::remove(out_file.c_str());
    return total;
}

}  // namespace

std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

long long count_instructions(const std::string& program, const std::vector<std::string>& args,
                             const std::string& cache, const std::string& toggle)
{
    const std::string out_file = cache + "/callgrind.out";
    std::vector<std::string> valgrind_args = {"--tool=callgrind", "--callgrind-out-file=" + out_file};
    if (!toggle.empty()) {
        // Collection starts switched off and flips on entering and leaving a matching function.
        valgrind_args.push_back("--collect-atstart=no");
        valgrind_args.push_back("--toggle-collect=" + toggle);
    }
    // valgrind's own options must come before the program; what follows the program is passed to
    // it.
    valgrind_args.push_back(program);
    valgrind_args.insert(valgrind_args.end(), args.begin(), args.end());
    const std::string valgrind = "/usr/bin/valgrind";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = argument_vector(valgrind, valgrind_args);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return callgrind_total(out_file);
}
