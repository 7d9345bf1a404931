// Saves on a drive whose locks fail (some network shares, some FUSE drives): every flock under a
// chosen folder fails here, for this process and the processes it forks, as LD_PRELOAD of a shim
// would make it fail.

#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/FileWrapper.h"
#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

using velmora::test::hiddenEntries;
using velmora::test::PausedSave;
using velmora::test::readFile;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct RefusedLocks {
    std::string folder; // flock fails on anything under it; empty: locks work
    int error = ENOLCK;
};

RefusedLocks& refusedLocks()
{
    static RefusedLocks refused;
    return refused;
}

} // namespace

// Every flock of this program goes through here: refused under the chosen folder, else the system's.
extern "C" int flock(int fd, int operation)
{
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
    const RefusedLocks& refused = refusedLocks();
    if (!refused.folder.empty()) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t length = ::readlink(link, target, sizeof target);
        if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)).starts_with(refused.folder)) {
            errno = refused.error;
            return -1;
        }
    }
    return real(fd, operation);
}

namespace {

// Refuses every lock under `folder` for one scope.
struct LocksRefusedUnder {
    LocksRefusedUnder(const fs::path& folder, int error) { refusedLocks() = {fs::canonical(folder).string(), error}; }
    ~LocksRefusedUnder() { refusedLocks() = {}; }
};

void savePackage(const fs::path& target, const std::string& json)
{
    FileWrapper folder = FileWrapper::directory();
    folder.addMember("project.json", FileWrapper::regularFile(json));
    folder.addMember("track.mid", FileWrapper::regularFile("MThd"));
    folder.write(target);
}

} // namespace

// A save of this process and one of another PID namespace meet in one folder on a drive whose locks
// fail: neither takes the other's hidden items for what a cut-off save left (the other's process id
// names no process, or another one, where it is judged), so both saves succeed and say so, whichever
// reaches the folder while the other is under way, at every step of the one under way.
TEST(FileSystemLocks, OnADriveWhoseLocksFailSavesInAnotherProcessNamespaceNeverUndoEachOther)
{
    // The moment of the save under way at which the other settles the folder with a save of its own.
    struct Moment {
        const char* name;
        bool package;          // a package (else a file written whole)
        const char* step;      // the step it has reached
        int occurrence;        // which time that step comes
    };
    const std::vector<Moment> moments{
        {"a package while its files are written", true, "write", 2},
        {"a package before it takes the name", true, "replace", 1},
        {"a package between its two renames", true, "replace", 2},
        {"a file before it takes the name", false, "replace", 1},
    };
    for (const int lockError : {ENOLCK, EOPNOTSUPP})
        for (const bool thisProcessSaves : {true, false})
            for (const Moment& moment : moments) {
                SCOPED_TRACE(std::string(thisProcessSaves ? "this process saves " : "another namespace saves ") + moment.name
                             + (lockError == ENOLCK ? ", locks fail with ENOLCK" : ", locks fail with EOPNOTSUPP"));
                TempDir dir;
                const LocksRefusedUnder refused(dir.path(), lockError);
                const fs::path target = dir.file(moment.package ? "Cue.velmoraproj" : "notes.json");
                const fs::path other = dir.file("Other.velmoraproj");
                auto save = [&] {
                    if (moment.package)
                        savePackage(target, "{\"v\":\"new\"}");
                    else
                        FileSystem::writeFileAtomically(target, "new notes");
                };
                if (moment.package)
                    savePackage(target, "{\"v\":\"old\"}");
                else
                    FileSystem::writeFileAtomically(target, "old notes");
                auto refuseExchange = [](std::string_view step, const fs::path& path) {
                    if (step == "exchange")
                        throw Error::fromErrno(EINVAL, path); // a drive that cannot exchange names either
                };
                auto atMoment = [&, calls = 0](std::string_view step, const fs::path&) mutable {
                    return step == moment.step && ++calls == moment.occurrence;
                };
                if (thisProcessSaves) {
                    int otherStatus = -1;
                    FileSystem::testing::setWriteHook([&](std::string_view step, const fs::path& path) {
                        refuseExchange(step, path);
                        if (otherStatus == -1 && atMoment(step, path)) {
                            PausedSave otherSave(velmora::test::unusedProcessId(30'000), [](auto, const auto&) { return false; },
                                                 [&] { savePackage(other, "{\"other\":1}"); });
                            otherStatus = otherSave.finish();
                        }
                    });
                    EXPECT_NO_THROW(save());
                    FileSystem::testing::setWriteHook({});
                    if (otherStatus == 4)
                        GTEST_SKIP() << "no PID namespace can be made here";
                    EXPECT_EQ(otherStatus, 0) << "the other namespace's save failed";
                } else {
                    PausedSave otherSave(
                        velmora::test::unusedProcessId(30'000),
                        [&](std::string_view step, const fs::path& path) {
                            refuseExchange(step, path);
                            return atMoment(step, path);
                        },
                        save);
                    if (!otherSave.paused())
                        GTEST_SKIP() << "no PID namespace can be made here";
                    EXPECT_NO_THROW(savePackage(other, "{\"other\":1}"));
                    EXPECT_EQ(otherSave.finish(), 0) << "the other namespace's save failed or said it failed";
                }
                if (moment.package)
                    EXPECT_EQ(readFile(target / "project.json"), "{\"v\":\"new\"}");
                else
                    EXPECT_EQ(readFile(target), "new notes");
                EXPECT_EQ(readFile(other / "project.json"), "{\"other\":1}");
                EXPECT_TRUE(hiddenEntries(dir.path()).empty());
            }
}

namespace {

std::string smallFile(const std::string& path) { return readFile(path); }

// The start time (clock ticks since boot) in a /proc/<pid>/stat text.
unsigned long long startOf(const std::string& stat)
{
    std::size_t at = stat.rfind(')'); // the fields after the command name start with the third
    if (at != std::string::npos)
        ++at;
    for (int field = 3; field < 22 && at != std::string::npos; ++field)
        at = stat.find(' ', at + 1);
    return at == std::string::npos ? 0 : std::strtoull(stat.c_str() + at + 1, nullptr, 10);
}

std::string hex(unsigned long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", value);
    return text;
}

// The first eight hexadecimal digits of this boot's id.
std::string bootDigits()
{
    std::string digits;
    for (const char c : smallFile("/proc/sys/kernel/random/boot_id"))
        if (std::isxdigit(static_cast<unsigned char>(c)) && digits.size() < 8)
            digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return digits;
}

} // namespace

// Where the drive keeps no locks, a hidden item of this computer is judged by its writer's identity:
// a save of an earlier boot has ended, and so has one whose process id another process has since
// taken (it started at another time); a save whose process still runs is left alone, and one of
// another PID namespace cannot be judged here, so opening only tells of it (the user decides).
TEST(FileSystemLocks, OnADriveWhoseLocksFailAWritersBootStartTimeAndNamespaceTellWhetherItsSaveEnded)
{
    const pid_t running = ::getppid(); // a process that runs for as long as this test does
    const std::string start = hex(startOf(smallFile("/proc/" + std::to_string(running) + "/stat")));
    struct stat space {};
    ASSERT_EQ(::stat("/proc/self/ns/pid", &space), 0);
    const std::string here = hex(space.st_ino);
    std::string otherBoot = bootDigits();
    ASSERT_EQ(otherBoot.size(), 8u);
    otherBoot[0] = otherBoot[0] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string identity; // of the writer, as its hidden names carry it
        bool settled;         // its cut-off save is put right here
    };
    const std::vector<Case> cases{
        {"a save of an earlier boot", "i" + otherBoot + "." + here + "." + start, true},
        {"a process id taken since by a process that started later", "i" + bootDigits() + "." + here + "." + hex(1), true},
        {"a process that still runs", "i" + bootDigits() + "." + here + "." + start, false},
        {"a process of another PID namespace", "i" + bootDigits() + "." + hex(space.st_ino + 1) + "." + start, false},
    };
    for (const bool opening : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (opening ? ", the document opened" : ", another document saved"));
            TempDir dir;
            const LocksRefusedUnder refused(dir.path(), ENOLCK);
            const std::string rest = "h" + FileSystem::testing::hostIdentity() + "-" + std::to_string(running) + "-"
                                     + c.identity + "-" + std::string(32, 'A') + "-Cue.velmoraproj";
            for (const auto& [prefix, text] : {std::pair<std::string, std::string>{".velmora-save-", "new"}, {".velmora-old-", "old"}}) {
                fs::create_directories(dir.file(prefix + rest));
                velmora::test::writeFile(dir.file(prefix + rest) / "project.json", text);
            }
            const fs::path target = dir.file("Cue.velmoraproj");
            FileSystem::Restoration found;
            if (opening)
                found = FileSystem::restoreInterruptedSave(target);
            else
                savePackage(dir.file("Other.velmoraproj"), "{}");
            EXPECT_EQ(readFile(target / "project.json"), c.settled ? "new" : "");
            EXPECT_EQ(hiddenEntries(dir.path()).size(), c.settled ? 0u : 2u);
            if (opening) {
                EXPECT_EQ(found.found, c.settled);
                const bool told = std::string(c.name) == "a process of another PID namespace";
                EXPECT_EQ(found.left == FileSystem::Restoration::Left::cutOffElsewhere, told);
                EXPECT_FALSE(found.byAnotherComputer);
            }
        }
}
