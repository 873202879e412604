/*
 * Works through a queue of child processes, refilling free slots before waiting for the next child
 * to end. The running map leads from a process id back to the job's index, where the exit status
 * is stored. Since run_jobs waits for any child, the calling process must have no other children
 * that someone else means to wait for.
 */
#include "child_jobs.h"

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>

#include "callgrind_count.h"

extern "C" char** environ;

namespace {

pid_t start_job(const Job& job)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, job.out_path.empty() ? "/dev/null" : job.out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, job.err_path.empty() ? "/dev/null" : job.err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // job.argv must not be empty. rest needs a name because argv points into its strings until the
    // spawn.
    const std::vector<std::string> rest(job.argv.begin() + 1, job.argv.end());
    std::vector<char*> argv = argument_vector(job.argv[0], rest);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

void run_jobs(std::vector<Job>& jobs, int at_once, const char* label)
{
    std::map<pid_t, size_t> running;
    size_t next = 0, finished = 0;
    while (next < jobs.size() || !running.empty()) {
        // at_once must be at least 1, or no job starts and the outer loop never ends.
        while (next < jobs.size() && static_cast<int>(running.size()) < at_once) {
            const pid_t pid = start_job(jobs[next]);
            if (pid > 0)
                running[pid] = next;
            else
                ++finished;  // status stays -1
            ++next;
        }
        if (running.empty())
            continue;
        int status = 0;
        const auto it = running.find(waitpid(-1, &status, 0));
        if (it == running.end())
            continue;
        // A child killed by a signal has no exit status and gets -1.
        jobs[it->second].status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        running.erase(it);
        ++finished;
        // Compares tenths before and after this job: of 480, 47 gives 0 and 48 gives 1, so the
        // 48th reports.
        if (label && finished * 10 / jobs.size() != (finished - 1) * 10 / jobs.size())
            std::fprintf(stderr, "quality_table: %s: %zu of %zu\n", label, finished, jobs.size());
    }
}
