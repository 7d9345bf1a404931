#pragma once

#include "Platform/FileSystem.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// A file's whole content ("" when it cannot be read), and a file made with exactly these bytes.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The contents of every file called `name` anywhere under `root`, one after another ("" when there
// is none), such as the recovery store's "index.json" files read as text.
std::string filesNamed(const std::filesystem::path& root, const std::string& name);

// The code of the Error that `action` throws; 0 when it throws none.
int errorCode(const std::function<void()>& action);

// Every item under `root` by its relative path: a file's bytes, "<folder>" for a folder and
// "<link>" plus the target for a symbolic link, "<special>" for a pipe or device, so two
// snapshots compare byte for byte.
std::map<std::string, std::string> snapshotTree(const std::filesystem::path& root);

// The names in `folder` that start with "." (what an interrupted write would leave behind).
std::vector<std::string> hiddenEntries(const std::filesystem::path& folder);
// Every name in `folder`, hidden ones included, sorted.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// Makes the file system's writes fail at a chosen step for one scope, like a full or broken disk.
class ScopedWriteFailure {
public:
    // Fails the `occurrence`-th (from 1) call of `step` ("write", "sync", "replace" or "cleanup") with
    // `errnoValue`: ENOSPC for a full disk, EROFS for a read-only one.
    ScopedWriteFailure(std::string step, int occurrence = 1, int errnoValue = ENOSPC);
    ~ScopedWriteFailure();
    ScopedWriteFailure(const ScopedWriteFailure&) = delete;
    ScopedWriteFailure& operator=(const ScopedWriteFailure&) = delete;

    int calls() const { return *calls_; }

private:
    std::shared_ptr<int> calls_ = std::make_shared<int>(0);
};

// Runs `work` in a forked child and returns the text it returned; the child then ends at once, by
// SIGKILL when `killed` (as a crash would: nothing of it is cleaned up), else by _exit(0). An empty
// answer, with a test failure, when the child gave nothing.
std::string resultOfChild(const std::function<std::string()>& work, bool killed);

// Kills a child process that saves in a loop at random moments, `rounds` times: the child runs
// `save(n)` for n = 0, 1, ... and reports every disk step of the file system's writes; the parent
// waits for a random number of steps (1 to `maxSteps`) plus up to 4 ms, kills the child with
// SIGKILL and then calls `check(round)`, which asserts that what is on disk still opens. The child
// must still be saving when it is killed (a failing save ends it with a message).
void killWhileSaving(int rounds, unsigned seed, int maxSteps, const std::function<void(int save)>& save,
                     const std::function<void(int round)>& check);

// A child process stopped for good in the middle of a write; kill() ends it with SIGKILL, as a crash
// would, and so does the end of the object.
class StoppedChild {
public:
    explicit StoppedChild(int pid) : pid_(pid) {}
    ~StoppedChild() { kill(); }
    StoppedChild(const StoppedChild&) = delete;
    StoppedChild& operator=(const StoppedChild&) = delete;
    bool stopped() const { return pid_ > 0; }
    void kill();

private:
    int pid_;
};

// Runs `write` in a child process that stops at the first disk step of the file system's writes for
// which `at` answers true; not stopped() when the child ended before such a step.
std::unique_ptr<StoppedChild> stopAtStep(
    const std::function<bool(std::string_view step, const std::filesystem::path& path)>& at,
    const std::function<void()>& write);

// A save run by another process in a PID namespace of its own, as a sandboxed copy of the app or
// a second workstation saving in a shared folder would: its process id there is `namespacePid`,
// which names no process here. It pauses at the first disk step for which `at` answers true until
// resume(); finish() then gives its exit status: 0 when `write` succeeded, 1 when it threw.
class PausedSave {
public:
    // Not paused() where this machine lets no process make a PID namespace, or the write ended
    // before such a step (then finish() tells how it ended: 4 where no namespace could be made).
    PausedSave(pid_t namespacePid, const std::function<bool(std::string_view step, const std::filesystem::path& path)>& at,
               const std::function<void()>& write);
    ~PausedSave();
    PausedSave(const PausedSave&) = delete;
    PausedSave& operator=(const PausedSave&) = delete;
    bool paused() const { return paused_; }
    void resume();
    int finish();

private:
    pid_t pid_ = -1;
    int resume_ = -1;
    bool paused_ = false;
};

// A real FUSE drive (bindfs) over a folder "source" of `root`, at its folder "drive": it refuses to
// exchange two names, as network shares do. Not mounted() where no such drive can be mounted here.
class FuseDrive {
public:
    explicit FuseDrive(const std::filesystem::path& root);
    template <class Dir>
    explicit FuseDrive(const Dir& dir) : FuseDrive(dir.path())
    {
    }
    ~FuseDrive();
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return drive_; }

private:
    std::filesystem::path source_;
    std::filesystem::path drive_;
    bool mounted_ = false;
};

// A child process that saves without end, `save(n)` for n = 1, 2, ..., until the object goes (it is
// then killed, as a crash would end it); a failing save ends it with a message.
class SavingLoop {
public:
    explicit SavingLoop(const std::function<void(int save)>& save);
    ~SavingLoop();
    SavingLoop(const SavingLoop&) = delete;
    SavingLoop& operator=(const SavingLoop&) = delete;
    // Whether it is still saving: no save of it has failed.
    bool running() const;

private:
    int pid_ = -1;
};

// A process id that names no process here, the highest below `below`.
pid_t unusedProcessId(pid_t below = 2147480000);

} // namespace velmora::test
