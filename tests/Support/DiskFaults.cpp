#include "Support/DiskFaults.h"

#include "Platform/Error.h"
#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace velmora::test {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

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
    record(root, ".");
    if (std::filesystem::is_directory(root) && !std::filesystem::is_symlink(root))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            record(entry.path(), std::filesystem::relative(entry.path(), root).string());
    return items;
}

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
    std::sort(names.begin(), names.end());
    return names;
}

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
    FileSystem::testing::setWriteHook({});
}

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
            FileSystem::testing::setWriteHook([progress](std::string_view, const std::filesystem::path&) {
                const char step = 1;
                [[maybe_unused]] const auto ignored = ::write(progress, &step, 1);
            });
            for (int n = 0;; ++n) {
                try {
                    save(n);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "child round %d save %d: %s\n", round, n, e.what());
                    ::_exit(2);
                }
            }
        }
        ::close(pipeEnds[1]);
        const int steps = std::uniform_int_distribution<int>(1, maxSteps)(random);
        char step = 0;
        for (int seen = 0; seen < steps && ::read(pipeEnds[0], &step, 1) == 1; ++seen) {
        }
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random));
        while (std::chrono::steady_clock::now() < deadline) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipeEnds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child's save failed or finished before the kill";
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after step " + std::to_string(steps));
        check(round);
    }
}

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
        FileSystem::testing::setWriteHook([&at, stopped](std::string_view step, const std::filesystem::path& path) {
            if (!at(step, path))
                return;
            const char signal = 1;
            [[maybe_unused]] const auto ignored = ::write(stopped, &signal, 1);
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
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

} // namespace velmora::test
