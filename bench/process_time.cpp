// Runs one command and reports what the whole process cost, for the benchmark scripts that compare
// programs run from the command line:
//
//   build/bench/process_time [--repeat=N] CMD [ARGS...]
//
// Prints one line to stderr, after the command's own output:
//   process_time: wall S user S sys S maxrss MiB exit C
// With --repeat=N the command runs N times and the line gives the fastest wall time, the user and
// system times of that run, and the largest peak resident size of all runs. The exit code is the
// command's (the first failing run's), 127 when it cannot be started.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct RunCost
{
    double wallSeconds = 0.0;
    double userSeconds = 0.0;
    double systemSeconds = 0.0;
    double maxResidentMiB = 0.0;
    int exitCode = 127;
};

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

RunCost runOnce(char** command)
{
    RunCost cost;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
    {
        std::perror("process_time: fork");
        return cost;
    }
    if (child == 0)
    {
        ::execvp(command[0], command);
        std::fprintf(stderr, "process_time: cannot run %s: %s\n", command[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child)
    {
        std::perror("process_time: wait4");
        return cost;
    }
    cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.userSeconds = seconds(usage.ru_utime);
    cost.systemSeconds = seconds(usage.ru_stime);
    cost.maxResidentMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
    cost.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return cost;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    long repeat = 1;
    if (argc > 1 && std::strncmp(argv[1], "--repeat=", 9) == 0)
    {
        char* end = nullptr;
        repeat = std::strtol(argv[1] + 9, &end, 10);
        if (end == argv[1] + 9 || *end != '\0' || repeat < 1 || repeat > 1000)
            repeat = 0;
        first = 2;
    }
    if (first >= argc || repeat < 1)
    {
        std::fprintf(stderr, "usage: process_time [--repeat=N] CMD [ARGS...]\n");
        return 2;
    }

    RunCost best;
    double largestResident = 0.0;
    for (long run = 0; run < repeat; ++run)
    {
        const RunCost cost = runOnce(argv + first);
        if (cost.exitCode != 0)
        {
            best = cost;
            break;
        }
        if (run == 0 || cost.wallSeconds < best.wallSeconds)
            best = cost;
        if (cost.maxResidentMiB > largestResident)
            largestResident = cost.maxResidentMiB;
    }
    if (best.exitCode == 0)
        best.maxResidentMiB = largestResident;
    std::fprintf(stderr, "process_time: wall %.3f user %.3f sys %.3f maxrss %.1f exit %d\n", best.wallSeconds,
                 best.userSeconds, best.systemSeconds, best.maxResidentMiB, best.exitCode);
    return best.exitCode;
}
