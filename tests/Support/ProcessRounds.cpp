/*
 * Runs two command lines as whole processes in alternating rounds and prints how their speed,
 * processor time and peak memory compare. Each run goes through a short-lived shell whose orphaned
 * program is handed back to this process, which reads that program's own resource usage as it
 * reaps it. The per-round ratios are kept for the summary, while processor time and peaks are
 * gathered only for the printed line. Two small helpers read the program's own path and the load
 * averages from /proc.
 */
#include "Support/ProcessRounds.h"
#include "Support/BenchSmoke.h"

#include "Support/ToolRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::test {

// Gives nothing when the shell can't be started, when no child can be waited for, or when the
// program ends by a signal or with a nonzero code. The reaping takes whichever child comes, so the
// caller must have no other child process while this runs.
std::optional<ProcessTime> timeProcess(const std::vector<std::string>& arguments)
{
    // A child's peak resident size starts from this process's own peak (the kernel carries it across the
    // spawn and exec), so the program runs as the child of a shell that leaves it at once: handed to this
    // process, the reaper of its orphans, and waited for here, it reports a peak of its own.
    static const bool reaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    // Without the subreaper role the orphan would go to another ancestor, and the wait4 below
    // could not collect it. The static makes the request once per process; its result holds for
    // later calls.
    if (!reaper)
        return std::nullopt;
    std::string command;
    for (const std::string& argument : arguments)
        command += shellQuoted(argument) + " ";
    // The ampersand puts the program in the background, so the shell ends with 0 whatever becomes
    // of it. The arguments {"prog", "a b"} become one quoted word each, followed by "& exit 0".
    command += "& exit 0";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The shell opens with these descriptors and the program inherits them, so the output of both
    // is dropped.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The spawn call takes pointers to writable characters, so the words live in this vector,
    // which must stay unchanged while argv points into it.
    std::vector<std::string> copies{"sh", "-c", command};
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t shell = 0;
    const int spawned = posix_spawnp(&shell, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The shell is reaped by its pid first, so the wait for any child below can't pick it up
    // instead of the program. A program that has already ended stays a zombie until then, so its
    // usage is not lost.
    if (spawned != 0 || ::waitpid(shell, &status, 0) != shell || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    rusage usage{};
    // The program's pid is known only to the shell, hence -1 for any child. The usage filled in is
    // that of the child reaped here.
    if (::wait4(-1, &status, 0, &usage) <= 0)
        return std::nullopt;
    const auto end = std::chrono::steady_clock::now();
    // A command the shell could not find also ends up here, as its background child exits with
    // 127.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    // The wall time includes starting the shell, equally for both sides of a comparison. Linux
    // gives ru_maxrss in kibibytes, so 2048 becomes 2097152 bytes.
    return ProcessTime{std::chrono::duration<double>(end - start).count(),
                       seconds(usage.ru_utime) + seconds(usage.ru_stime), 1024.0 * static_cast<double>(usage.ru_maxrss)};
}

std::string runningProgram()
{
    // The call adds no terminating zero, so the returned length bounds the string; a failed call
    // gives an empty one.
    char path[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Expects at least one round outside a token run, since the summary reads the first and last of
// the sorted ratios. The first failed run ends the comparison, and earlier rounds are not
// returned.
std::optional<RoundsResult> compareProcesses(const std::string& what, int rounds, const std::vector<std::string>& ours,
                                             const std::vector<std::string>& theirs, double work,
                                             const std::string& unit)
{
    RoundsResult result;
    if (velmora::bench::smokeRun()) {
        // A token run shows that our side starts and finishes; the peer is not run and nothing is compared.
        const std::optional<ProcessTime> us = timeProcess(ours);
        if (!us) {
            std::printf("%s: %s failed\n", what.c_str(), ours.front().c_str());
            return std::nullopt;
        }
        std::printf("%s, token run: ours %.2f s, %s not run\n", what.c_str(), us->seconds, theirs.front().c_str());
        return result;
    }
    double oursProcessor = 0, theirsProcessor = 0;
    double oursPeak = 0, theirsPeak = 0; // the largest resident size of any round
    for (int round = 0; round < rounds; ++round) {
        std::optional<ProcessTime> us, them;
        // Even rounds start with the peer and odd ones with ours, so an even number of rounds
        // gives both sides the first place equally often.
        if (round % 2 == 0) {
            them = timeProcess(theirs);
            us = timeProcess(ours);
        } else {
            us = timeProcess(ours);
            them = timeProcess(theirs);
        }
        if (!us || !them) {
            // When both runs failed, ours is the one named.
            std::printf("%s: %s failed\n", what.c_str(), us ? theirs.front().c_str() : ours.front().c_str());
            return std::nullopt;
        }
        // Their time over ours: 3 s against 2 s gives 1.5, above 1 when ours is faster.
        result.ratios.push_back(them->seconds / us->seconds);
        oursProcessor += us->processor;
        theirsProcessor += them->processor;
        oursPeak = std::max(oursPeak, us->peakBytes);
        theirsPeak = std::max(theirsPeak, them->peakBytes);
        std::printf("  %s, round %d (%s first): ours %.2f s, %s %.2f s", what.c_str(), round + 1,
                    round % 2 == 0 ? theirs.front().c_str() : "ours", us->seconds, theirs.front().c_str(),
                    them->seconds);
        if (work > 0)
            std::printf(" (%.1f and %.1f %ss a second)", work / us->seconds, work / them->seconds, unit.c_str());
        std::printf(", ratio %.2f\n", result.ratios.back());
    }
    // A copy is sorted so that the returned ratios stay in round order.
    std::vector<double> sorted = result.ratios;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    result.min = sorted.front();
    result.max = sorted.back();
    // With four rounds sorted as 0.9, 1.1, 1.2, 1.3 the median is the mean of the middle two,
    // 1.15; with three it is the middle one.
    result.median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf("%s, whole processes, %d alternating rounds: speed against %s min %.2f / median %.2f / max %.2f",
                what.c_str(), rounds, theirs.front().c_str(), result.min, result.median, result.max);
    // The processor sums cover every round, so they are divided by the work of all of them: 4 s
    // over 2 rounds of 100 frames is 20 ms a frame.
    if (work > 0)
        std::printf("; processor time a %s ours %.1f ms, %s %.1f ms", unit.c_str(),
                    1000 * oursProcessor / (work * rounds), theirs.front().c_str(),
                    1000 * theirsProcessor / (work * rounds));
    std::printf("; peak resident ours %.0f MB, %s %.0f MB", oursPeak / 1e6, theirs.front().c_str(), theirsPeak / 1e6);
    double load[3] = {};
    // The call may deliver fewer samples than asked for; the load is printed only when all three
    // came.
    if (::getloadavg(load, 3) == 3)
        std::printf("; load %.1f %.1f %.1f", load[0], load[1], load[2]);
    std::printf("\n");
    return result;
}

std::string loadAverage()
{
    // Takes the first three fields and leaves the rest of the line. If the file can't be read, the
    // fields stay empty and only the two separating spaces are returned.
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace velmora::test
