/*
 * Helpers for tests that break a save on purpose and then look at what is left on disk. Some make
 * a chosen write step throw; others fork a child that saves for real and is killed, frozen or
 * paused at a step. The children report through pipes, and the parent relies on a pipe reaching
 * its end once the last writer is gone, so each side closes the ends it does not use. Children
 * leave through _exit or a signal, so they never run the parent's test code or exit handlers.
 * Small file and folder readers serve to compare the results.
 */
#include "Support/DiskFaults.h"

#include "Platform/Error.h"
#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace velmora::test {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces existing contents and reports no failure. The temporary stream is closed at the end of
// the statement, so the bytes can be read back at once.
void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Joins the contents of the matching files in whatever order the walk meets them. A missing root
// gives an empty string, and an error on the way ends the walk with what was gathered so far.
std::string filesNamed(const std::filesystem::path& root, const std::string& name)
{
    std::string all;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::end(it); it.increment(error))
        if (it->path().filename() == name)
            all += readFile(it->path());
    return all;
}

// Gives 0 when the action does not throw. Exceptions of other types pass through to the caller.
int errorCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.code();
    }
    return 0;
}

std::map<std::string, std::string> snapshotTree(const std::filesystem::path& root)
{
    std::map<std::string, std::string> items;
    auto record = [&](const std::filesystem::path& path, const std::string& key) {
        // Links are tested first because the folder and file tests below follow them and would
        // describe the target instead.
        if (std::filesystem::is_symlink(path)) {
            items[key] = "<link>" + std::filesystem::read_symlink(path).string();
        } else if (std::filesystem::is_directory(path)) {
            items[key] = "<folder>";
        } else if (!std::filesystem::is_regular_file(path)) {
            items[key] = "<special>"; // a pipe or device: opening it could block or have effects
        } else {
            items[key] = readFile(path);
        }
    };
    // The root is an item of its own under ".". A root that does not exist is neither link, folder
    // nor file, so it is recorded as "<special>".
    record(root, ".");
    // A root that is a link is recorded but not entered.
    if (std::filesystem::is_directory(root) && !std::filesystem::is_symlink(root))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            record(entry.path(), std::filesystem::relative(entry.path(), root).string());
    return items;
}

// Names come in directory order, unsorted. The iterator itself leaves out "." and "..", so they
// never count as hidden entries.
std::vector<std::string> hiddenEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.front() == '.')
            names.push_back(name);
    }
    return names;
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Occurrences count from 1 and only for the named step. With 2, the first such step passes, the
// second throws and the third passes again. The counter is shared with the hook, so this object
// sees how often the step came.
ScopedWriteFailure::ScopedWriteFailure(std::string step, int occurrence, int errnoValue)
{
    FileSystem::testing::setWriteHook(
        [calls = calls_, step = std::move(step), occurrence, errnoValue](std::string_view current,
                                                                         const std::filesystem::path& path) {
            if (current != step)
                return;
            if (++*calls == occurrence)
                throw Error::fromErrno(errnoValue, path);
        });
}

ScopedWriteFailure::~ScopedWriteFailure()
{
    // Removes the hook altogether and does not bring back an earlier one, so two of these must not
    // overlap.
    FileSystem::testing::setWriteHook({});
}

// Runs the work in a forked child and returns the text it made. With `killed` the child ends by
// SIGKILL right after reporting, so no destructor or exit handler tidies up behind it.
std::string resultOfChild(const std::function<std::string()>& work, bool killed)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string made = work();
        // Sent before the kill, so the parent gets the text either way.
        [[maybe_unused]] const auto ignored = ::write(channel[1], made.data(), made.size());
        if (killed)
            ::raise(SIGKILL);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string made;
    char buffer[512];
    // Reads until the pipe ends, which needs the parent's own write end closed. Waiting for the
    // child first could hang: a text larger than the pipe's buffer would block it in its write.
    for (ssize_t n; child > 0 && (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        made.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    EXPECT_GT(child, 0) << "no child";
    if (child > 0) {
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(killed, WIFSIGNALED(status));
    }
    EXPECT_FALSE(made.empty()) << "the child gave nothing";
    return made;
}

// In each round a child saves over and over until it is killed at a random moment, then `check`
// looks at what is on disk. The seed repeats the drawn steps and delays, but not the exact instant
// at which the kill lands.
void killWhileSaving(int rounds, unsigned seed, int maxSteps, const std::function<void(int save)>& save,
                     const std::function<void(int round)>& check)
{
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            const int progress = pipeEnds[1];
            // One byte per write step lets the parent follow how far the child has come.
            FileSystem::testing::setWriteHook([progress](std::string_view, const std::filesystem::path&) {
                const char step = 1;
                [[maybe_unused]] const auto ignored = ::write(progress, &step, 1);
            });
            for (int n = 0;; ++n) {
                try {
                    save(n);
                } catch (const std::exception& e) {
                    // An exit code is not a signal, so a failed save makes the WIFSIGNALED check
                    // in the parent fail.
                    std::fprintf(stderr, "child round %d save %d: %s\n", round, n, e.what());
                    ::_exit(2);
                }
            }
        }
        ::close(pipeEnds[1]);
        const int steps = std::uniform_int_distribution<int>(1, maxSteps)(random);
        char step = 0;
        // Stops early if the child has ended, since the read then gives 0 instead of a byte.
        for (int seen = 0; seen < steps && ::read(pipeEnds[0], &step, 1) == 1; ++seen) {
        }
        // Up to 4 ms more, so that kills also land between two steps. Spinning keeps the delay
        // close to the drawn value, where a sleep could overshoot it.
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random));
        while (std::chrono::steady_clock::now() < deadline) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the check, or it could still be writing while the files
        // are read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipeEnds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child's save failed or finished before the kill";
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after step " + std::to_string(steps));
        check(round);
    }
}

// Returns a child frozen inside the write step that `at` picks, or one with id -1 if the step
// never came or the pipe or fork failed.
std::unique_ptr<StoppedChild> stopAtStep(
    const std::function<bool(std::string_view step, const std::filesystem::path& path)>& at,
    const std::function<void()>& write)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return std::make_unique<StoppedChild>(-1);
    const pid_t child = ::fork();
    if (child < 0)
        return std::make_unique<StoppedChild>(-1);
    if (child == 0) {
        ::close(ends[0]);
        // A forked child would draw the parent's next UUIDs; another launch of the app draws its own.
        for (int i = 0; i < 4096; ++i)
            Uuid::random();
        const int stopped = ends[1];
        // Holding `at` by reference works because the child never leaves this function and has its
        // own copy of the caller's stack.
        FileSystem::testing::setWriteHook([&at, stopped](std::string_view step, const std::filesystem::path& path) {
            if (!at(step, path))
                return;
            const char signal = 1;
            [[maybe_unused]] const auto ignored = ::write(stopped, &signal, 1);
            // The child never returns from the hook, so it keeps its open files and the half-done
            // save as they are until it is killed.
            for (;;)
                ::pause();
        });
        try {
            write();
        } catch (...) {
        }
        ::_exit(2);
    }
    ::close(ends[1]);
    char signal = 0;
    // Blocks until the child reports the step, or until the pipe ends because the child finished
    // without reaching it.
    const bool stopped = ::read(ends[0], &signal, 1) == 1;
    ::close(ends[0]);
    if (!stopped) {
        ::waitpid(child, nullptr, 0);
        return std::make_unique<StoppedChild>(-1);
    }
    return std::make_unique<StoppedChild>(child);
}

void StoppedChild::kill()
{
    // The id must be positive: kill() with -1 would signal every process this one is allowed to
    // signal.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The child has been reaped and its id may be given to another process, so a second call must
    // not use it.
    pid_ = -1;
}

// The parent returns at once with the child's id. The child never leaves this constructor: it
// saves with 1, 2, 3 and so on until it is killed or a save throws.
SavingLoop::SavingLoop(const std::function<void(int save)>& save)
{
    pid_ = ::fork();
    if (pid_ != 0)
        return;
    for (int n = 1;; ++n) {
        try {
            save(n);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "save %d: %s\n", n, e.what());
            ::_exit(2);
        }
    }
}

SavingLoop::~SavingLoop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool SavingLoop::running() const
{
    int status = 0;
    // With WNOHANG the wait gives 0 only while the child is still running.
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
}

namespace {
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
} // namespace

// Mirrors the source folder at the drive folder through bindfs, so tests can work on a real FUSE
// mount. Without bindfs, or when mounting fails, only the two plain folders exist and mounted_ is
// false.
FuseDrive::FuseDrive(const std::filesystem::path& root) : source_(root / "source"), drive_(root / "drive")
{
    std::filesystem::create_directories(source_);
    std::filesystem::create_directories(drive_);
    mounted_ = std::system(("command -v bindfs >/dev/null 2>&1 && bindfs " + quoted(source_) + " " + quoted(drive_)
                            + " >/dev/null 2>&1")
                               .c_str())
               == 0;
}

FuseDrive::~FuseDrive()
{
    // Tries fusermount3 first and falls back to umount.
    if (mounted_)
        [[maybe_unused]] const int ignored = std::system(
            ("fusermount3 -u " + quoted(drive_) + " >/dev/null 2>&1 || umount " + quoted(drive_) + " >/dev/null 2>&1").c_str());
}

// Searches downwards from `below`, which is itself tried first. Signal 0 delivers nothing and only
// tests the id. A refusal for lack of rights still means the process exists, so only ESRCH ends
// the search: with 500 running and 499 belonging to another user, 498 is returned if it is free.
pid_t unusedProcessId(pid_t below)
{
    pid_t unused = below;
    while (::kill(unused, 0) == 0 || errno != ESRCH)
        --unused;
    return unused;
}

namespace {

// In the first process of a new PID namespace: the next process made gets `wanted` as its id there.
void nextProcessIdIs(pid_t wanted)
{
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        // The kernel hands out the id after the last one used, so for 300 this writes 299.
        const std::string last = std::to_string(wanted - 1);
        const bool set = ::write(fd, last.data(), last.size()) == static_cast<ssize_t>(last.size());
        ::close(fd);
        if (set)
            return;
    }
    // Without the setting, processes are made and ended until the id comes up.
    for (pid_t made = 1; made < wanted - 1;) {
        // For 300 the loop ends once a child has had the id 299. Each one is reaped before the
        // next is made, so they do not pile up.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        if (child < 0)
            return;
        ::waitpid(child, nullptr, 0);
        made = child;
    }
}

int exitStatus(pid_t child)
{
    int status = 0;
    // A wait broken off by a signal is started again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // 3 stands for a child that was ended by a signal instead of exiting.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

} // namespace

// Runs the save under a chosen process id and holds it at the step `at` picks. This takes three
// processes: a helper that makes the PID namespace, the first process inside it, and the saver.
// Each passes on the exit status of the one below it.
PausedSave::PausedSave(pid_t namespacePid,
                       const std::function<bool(std::string_view step, const std::filesystem::path& path)>& at,
                       const std::function<void()>& write)
{
    int pausedEnds[2];
    int resumeEnds[2];
    if (::pipe(pausedEnds) != 0)
        return;
    if (::pipe(resumeEnds) != 0) {
        ::close(pausedEnds[0]);
        ::close(pausedEnds[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(pausedEnds[0]);
        ::close(resumeEnds[1]);
        // The new namespace applies to children made after this call and not to the caller, hence
        // the further fork. It can be refused for lack of rights; 4 marks a failed setup.
        if (::unshare(CLONE_NEWPID) != 0)
            ::_exit(4);
        // The first process of the namespace holds it open while the save runs as `namespacePid`.
        const pid_t first = ::fork();
        // This process has id 1 in the namespace. When it ends the kernel kills the rest, so it
        // has to wait for the saver.
        if (first == 0) {
            nextProcessIdIs(namespacePid);
            const pid_t saver = ::fork();
            if (saver == 0) {
                // Neither way of steering the id is certain to hit it, so a save under another id
                // is given up as a failed setup.
                if (::getpid() != namespacePid)
                    ::_exit(4);
                // Moves past the UUIDs the parent would draw next, as in stopAtStep.
                for (int i = 0; i < 4096; ++i)
                    Uuid::random();
                const int paused = pausedEnds[1];
                const int resume = resumeEnds[0];
                FileSystem::testing::setWriteHook(
                    [&at, paused, resume, once = false](std::string_view step, const std::filesystem::path& path) mutable {
                        // Only the first match pauses; after that the save runs on through later
                        // matches.
                        if (once || !at(step, path))
                            return;
                        once = true;
                        const char signal = 1;
                        char go = 0;
                        [[maybe_unused]] const auto told = ::write(paused, &signal, 1);
                        // Returns on the byte from resume(), or when the parent closes its end.
                        [[maybe_unused]] const auto heard = ::read(resume, &go, 1);
                    });
                try {
                    write();
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            // Only the save holds the pipes, so the parent hears it end.
            ::close(pausedEnds[1]);
            ::close(resumeEnds[0]);
            ::_exit(saver < 0 ? 4 : exitStatus(saver));
        }
        ::close(pausedEnds[1]);
        ::close(resumeEnds[0]);
        ::_exit(first < 0 ? 4 : exitStatus(first));
    }
    ::close(pausedEnds[1]);
    ::close(resumeEnds[0]);
    resume_ = resumeEnds[1];
    char signal = 0;
    // False when the pipe ends without a byte: the save finished without a pause, or the setup
    // failed.
    paused_ = pid_ > 0 && ::read(pausedEnds[0], &signal, 1) == 1;
    ::close(pausedEnds[0]);
}

PausedSave::~PausedSave()
{
    // Lets a paused save run to its end and reaps it, so no process outlives the test.
    if (pid_ > 0)
        finish();
}

void PausedSave::resume()
{
    // Already resumed, or never started; a repeated call does nothing.
    if (resume_ < 0)
        return;
    // A save that never paused has let go of the pipe: writing there would raise SIGPIPE.
    const char go = 1;
    if (paused_)
        [[maybe_unused]] const auto told = ::write(resume_, &go, 1);
    ::close(resume_);
    resume_ = -1;
}

// Gives 0 when the write went through, 1 when it threw, 3 when a process was ended by a signal and
// 4 when the setup failed or there is no child left to wait for.
int PausedSave::finish()
{
    // Has to come before the wait, which would otherwise never end for a save that is still
    // paused.
    resume();
    if (pid_ <= 0)
        return 4;
    const int status = exitStatus(pid_);
    pid_ = -1;
    return status;
}

} // namespace velmora::test
