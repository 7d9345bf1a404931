#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/FileWrapper.h"
#include "Platform/TemporaryJournal.h"
#include "Platform/Uuid.h"
#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <csignal>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

using velmora::test::hiddenEntries;
using velmora::test::ScopedWriteFailure;
using velmora::test::snapshotTree;
using velmora::test::TempDir;
using velmora::test::readFile;
using velmora::test::writeFile;
using velmora::test::errorCode;
namespace fs = std::filesystem;

namespace {

FileWrapper package(const std::string& json, std::optional<std::string> midi)
{
    FileWrapper folder = FileWrapper::directory();
    folder.addMember("project.json", FileWrapper::regularFile(json));
    if (midi)
        folder.addMember("track.mid", FileWrapper::regularFile(*midi));
    return folder;
}

} // namespace

TEST(FileSystemWrite, AtomicFileWriteCreatesReplacesAndKeepsPermissionsAndLinks)
{
    TempDir dir;
    const fs::path file = dir.file("notes.json");
    FileSystem::writeFileAtomically(file, "first");
    EXPECT_EQ(readFile(file), "first");

    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    FileSystem::writeFileAtomically(file, std::string("second\0binary", 13));
    EXPECT_EQ(readFile(file), std::string("second\0binary", 13));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Writing through a link replaces the target and keeps the link.
    fs::create_symlink("notes.json", dir.file("link.json"));
    FileSystem::writeFileAtomically(dir.file("link.json"), "third");
    EXPECT_TRUE(fs::is_symlink(dir.file("link.json")));
    EXPECT_EQ(readFile(file), "third");
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

TEST(FileSystemWrite, FailedFileWritesLeaveTheOldFileByteIdentical)
{
    for (const std::string step : {"write", "sync", "replace"}) {
        SCOPED_TRACE(step);
        TempDir dir;
        const fs::path file = dir.file("cue.json");
        writeFile(file, "old contents");
        {
            ScopedWriteFailure failure(step);
            EXPECT_EQ(errorCode([&] { FileSystem::writeFileAtomically(file, "new contents"); }),
                      Error::FileCode::writeOutOfSpace);
            EXPECT_EQ(failure.calls(), 1);
        }
        EXPECT_EQ(readFile(file), "old contents");
        EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    }
}

TEST(FileSystemWrite, EveryFileReachesTheDiskBeforeItIsPutInPlace)
{
    TempDir dir;
    std::vector<std::string> steps;
    FileSystem::testing::setWriteHook([&](std::string_view step, const fs::path& path) {
        const std::string name = path.filename().string();
        const bool folder = fs::absolute(path).lexically_normal() == fs::absolute(dir.path()).lexically_normal();
        steps.push_back(std::string(step) + " " + (folder ? "<folder>" : name.starts_with(".") ? "<hidden>" : name));
    });
    struct Case {
        const char* what;
        std::function<void()> save;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases{
        {"a file", [&] { FileSystem::writeFileAtomically(dir.file("notes.json"), "notes"); },
         {"write <hidden>", "sync <hidden>", "replace notes.json", "folder sync <folder>"}},
        {"a package", [&] { package("{}", std::string("MThd")).write(dir.file("Cue.velmoraproj")); },
         {"write project.json", "sync project.json", "write track.mid", "sync track.mid", "folder sync <hidden>",
          "replace Cue.velmoraproj", "exchange Cue.velmoraproj", "folder sync <folder>"}},
        {"a file written in pieces",
         [&] {
             FileSystem::NewFile part(dir.file("film.part"));
             part.append("frames ");
             part.append("more frames");
             part.finish();
             FileSystem::replaceFile(dir.file("film.part"), dir.file("film.mov"));
         },
         {"write film.part", "write film.part", "write film.part", "sync film.part", "replace film.mov",
          "folder sync <folder>"}},
    };
    for (const Case& c : cases) {
        steps.clear();
        c.save();
        EXPECT_EQ(steps, c.steps) << c.what;
    }
    FileSystem::testing::setWriteHook({});
    EXPECT_EQ(readFile(dir.file("film.mov")), "frames more frames");
}

TEST(FileSystemWrite, DirectoryReplacementSwapsWholePackages)
{
    TempDir dir;
    const fs::path target = dir.file("Cue.velmoraproj");
    package("{\"v\":1}", std::string("MThd-one")).write(target);
    EXPECT_EQ(readFile(target / "project.json"), "{\"v\":1}");
    EXPECT_EQ(readFile(target / "track.mid"), "MThd-one");

    // A member the new package does not have is gone afterwards: the folder is replaced, not merged.
    package("{\"v\":2}", std::nullopt).write(target);
    EXPECT_EQ(snapshotTree(target),
              (std::map<std::string, std::string>{{".", "<folder>"}, {"project.json", "{\"v\":2}"}}));

    // A flat file of that name becomes a package.
    const fs::path flat = dir.file("Flat.velmoraproj");
    writeFile(flat, "{}");
    package("{\"v\":3}", std::nullopt).write(flat);
    EXPECT_EQ(readFile(flat / "project.json"), "{\"v\":3}");
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

TEST(FileSystemWrite, FailedPackageWritesLeaveTheOldPackageByteIdentical)
{
    struct Case {
        std::string step;
        int occurrence;
    };
    // The second "write" is "track.mid", after "project.json" was written into the hidden folder.
    for (const Case& c : {Case{"write", 1}, Case{"write", 2}, Case{"replace", 1}}) {
        SCOPED_TRACE(c.step + " " + std::to_string(c.occurrence));
        TempDir dir;
        const fs::path target = dir.file("Cue.velmoraproj");
        package("{\"old\":true}", std::string("MThd-old")).write(target);
        const auto before = snapshotTree(target);
        {
            ScopedWriteFailure failure(c.step, c.occurrence);
            EXPECT_EQ(errorCode([&] { package("{\"new\":true}", std::string("MThd-new")).write(target); }),
                      Error::FileCode::writeOutOfSpace);
        }
        EXPECT_EQ(snapshotTree(target), before);
        EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    }
}

TEST(FileSystemWrite, AFailureWhileRemovingTheOldPackageDoesNotFailTheSave)
{
    TempDir dir;
    const fs::path target = dir.file("Cue.velmoraproj");
    package("old", std::nullopt).write(target);
    {
        ScopedWriteFailure failure("cleanup");
        EXPECT_NO_THROW(package("new", std::nullopt).write(target));
        EXPECT_EQ(failure.calls(), 1);
    }
    EXPECT_EQ(readFile(target / "project.json"), "new");
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

TEST(FileSystemWrite, NoReplaceRenameRefusesATakenName)
{
    TempDir dir;
    writeFile(dir.file("a"), "A");
    writeFile(dir.file("b"), "B");
    EXPECT_EQ(errorCode([&] { FileSystem::renameNoReplace(dir.file("a"), dir.file("b")); }), EEXIST);
    EXPECT_EQ(readFile(dir.file("a")), "A");
    EXPECT_EQ(readFile(dir.file("b")), "B");

    FileSystem::renameNoReplace(dir.file("a"), dir.file("c"));
    EXPECT_FALSE(fs::exists(dir.file("a")));
    EXPECT_EQ(readFile(dir.file("c")), "A");

    fs::create_directory(dir.file("folder"));
    fs::create_directory(dir.file("taken"));
    EXPECT_EQ(errorCode([&] { FileSystem::renameNoReplace(dir.file("folder"), dir.file("taken")); }), EEXIST);
    FileSystem::renameNoReplace(dir.file("folder"), dir.file("moved"));
    EXPECT_TRUE(fs::is_directory(dir.file("moved")));
    EXPECT_EQ(errorCode([&] { FileSystem::renameNoReplace(dir.file("missing"), dir.file("d")); }),
              Error::FileCode::noSuchFile);
}

TEST(FileSystemWrite, AvailableSpaceIsWhatTheFileSystemReports)
{
    TempDir dir;
    struct statvfs info {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &info), 0);
    const std::uint64_t total = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    const std::uint64_t available = FileSystem::availableSpace(dir.path());
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);
    EXPECT_EQ(errorCode([&] { FileSystem::availableSpace(dir.file("missing")); }), Error::FileCode::noSuchFile);
}

TEST(FileWrapper, ReadsFoldersMemberByMemberWithExactNamesAndCaps)
{
    TempDir dir;
    const fs::path target = dir.file("Cue.velmoraproj");
    fs::create_directory(target);
    writeFile(target / "project.json", "{}");
    writeFile(target / "big.bin", std::string(2000, 'x'));
    fs::create_directory(target / "track.mid");
    ASSERT_EQ(::mkfifo((target / "pipe").c_str(), 0600), 0);

    const FileWrapper wrapper = FileWrapper::read(target, 1000);
    ASSERT_TRUE(wrapper.isDirectory());
    EXPECT_EQ(wrapper.member("project.json")->regularFileContents(), "{}");
    EXPECT_FALSE(wrapper.member("Project.json"));
    EXPECT_FALSE(wrapper.member("../Cue.velmoraproj"));
    EXPECT_FALSE(wrapper.member("big.bin")->regularFileContents()); // over the cap
    EXPECT_EQ(wrapper.member("track.mid")->kind(), FileWrapper::Kind::directory);
    EXPECT_EQ(wrapper.member("pipe")->kind(), FileWrapper::Kind::other);
    EXPECT_FALSE(wrapper.member("pipe")->regularFileContents());
    EXPECT_EQ(wrapper.memberNames(), (std::vector<std::string>{"big.bin", "pipe", "project.json", "track.mid"}));

    writeFile(dir.file("flat.json"), "{\"a\":1}");
    EXPECT_EQ(FileWrapper::read(dir.file("flat.json"), 100).regularFileContents(), "{\"a\":1}");
    EXPECT_EQ(errorCode([&] { FileWrapper::read(dir.file("flat.json"), 3); }), Error::FileCode::readTooLarge);
    EXPECT_EQ(errorCode([&] { FileWrapper::read(dir.file("missing"), 100); }), Error::FileCode::noSuchFile);
    EXPECT_EQ(errorCode([&] { FileWrapper::read(target / "pipe", 100); }), Error::FileCode::readUnknown);
}

namespace {

// A process id no process has: far above any this system hands out.
pid_t endedProcess(pid_t below = 2147480000) { return velmora::test::unusedProcessId(below); }

// Who wrote a hidden item: an older version (whose names carry no computer), this computer or another.
enum class Writer { olderVersion, thisComputer, otherComputer };

std::string hostPart(Writer writer)
{
    const std::string mine = FileSystem::testing::hostIdentity();
    switch (writer) {
    case Writer::olderVersion: return "";
    case Writer::thisComputer: return "h" + mine + "-";
    case Writer::otherComputer: return std::string("h") + (mine == "0badcafe" ? "0badcaff" : "0badcafe") + "-";
    }
    return "";
}

// The hidden name a save of process `pid` gives an item for `destination` ("" for the shorter form).
std::string hiddenName(bool old, Writer writer, pid_t pid, char token, const std::string& destination)
{
    std::string name = std::string(old ? ".velmora-old-" : ".velmora-save-") + hostPart(writer) + std::to_string(pid)
                       + "-" + std::string(32, token);
    return destination.empty() ? name : name + "-" + destination;
}

// A folder a save left under `name`: a package whose project.json holds `text`.
void leavePackage(const fs::path& folder, const std::string& name, const std::string& text)
{
    fs::create_directories(folder / name);
    writeFile(folder / name / "project.json", text);
}

// Makes every exchange of two names fail as on a drive that cannot do it, for one scope.
struct NoExchange {
    NoExchange()
    {
        FileSystem::testing::setWriteHook([](std::string_view step, const fs::path& path) {
            if (step == "exchange")
                throw Error::fromErrno(EINVAL, path);
        });
    }
    ~NoExchange() { FileSystem::testing::setWriteHook({}); }
};

// Saves a package at `target`, then kills a second save of it between its two renames on a drive
// that cannot exchange names: nothing is then under the name, and both versions sit under hidden names.
void killBetweenTheTwoRenames(const fs::path& target)
{
    package("{\"v\":\"old\"}", std::string("MThd-old")).write(target);
    auto child = velmora::test::stopAtStep(
        [replaces = 0](std::string_view step, const fs::path& path) mutable {
            if (step == "exchange")
                throw Error::fromErrno(EINVAL, path);
            return step == "replace" && ++replaces == 2;
        },
        [&] { package("{\"v\":\"new\"}", std::string("MThd-new")).write(target); });
    ASSERT_TRUE(child->stopped());
    child->kill();
    ASSERT_FALSE(fs::exists(target));
    ASSERT_EQ(hiddenEntries(target.parent_path()).size(), 2u);
}

// Holds the lock a running save holds on its hidden item.
struct HeldLock {
    explicit HeldLock(const fs::path& item) : fd(::open(item.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { ::close(fd); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    int fd;
};

} // namespace

TEST(FileSystemWrite, WhatSavesOfEndedProcessesLeftIsSettledWithoutLosingADocument)
{
    const pid_t ended = endedProcess();
    const pid_t otherEnded = endedProcess(ended - 1);
    const std::string cue = "Cue.velmoraproj";
    struct Left {
        bool old;
        Writer writer;
        pid_t pid;
        char token;
        std::string destination;
        std::string text;
        bool held = false; // its lock is held, as by a save still running in any process namespace
    };
    struct Case {
        std::string name;
        bool destinationThere;
        std::vector<Left> left;
        std::string expectedAtDestination; // "" for nothing there
        std::vector<std::string> expectedHidden;
    };
    constexpr Writer here = Writer::thisComputer;
    constexpr Writer older = Writer::olderVersion;
    constexpr Writer elsewhere = Writer::otherComputer;
    std::vector<Case> cases;
    for (const Writer writer : {here, older}) {
        const std::string by = writer == here ? " " : " (an older version's names)";
        cases.push_back({"in place: the new item of a finished save goes" + by, true,
                         {{false, writer, ended, 'A', cue, "saved"}}, "current", {}});
        cases.push_back({"in place: the old item of a finished save goes" + by, true,
                         {{true, writer, ended, 'A', cue, "older"}}, "current", {}});
        cases.push_back({"cut off between the renames: the complete new item takes the name" + by, false,
                         {{false, writer, ended, 'A', cue, "new"}, {true, writer, ended, 'A', cue, "older"}}, "new", {}});
        cases.push_back({"cut off with only the old item left: it goes back" + by, false,
                         {{true, writer, ended, 'A', cue, "older"}}, "older", {}});
        cases.push_back({"a first save cut off leaves nothing" + by, false, {{false, writer, ended, 'A', cue, "partial"}},
                         "", {}});
    }
    cases.push_back({"an old item of unknown destination is kept, with its process's new item", true,
                     {{true, older, ended, 'A', "", "older"}, {false, older, ended, 'B', "", "new"},
                      {false, older, otherEnded, 'D', "", "stray"}},
                     "current", {hiddenName(true, older, ended, 'A', ""), hiddenName(false, older, ended, 'B', "")}});
    cases.push_back({"items of a running process of an older version are left alone", false,
                     {{false, older, ::getpid(), 'C', cue, "mine"}}, "", {hiddenName(false, older, ::getpid(), 'C', cue)}});
    // A save whose lock is held is running, whatever its process id says here (another namespace).
    cases.push_back({"a save holding its lock is left alone", false,
                     {{false, here, ended, 'C', cue, "being written", true}}, "",
                     {hiddenName(false, here, ended, 'C', cue)}});
    cases.push_back({"a save holding its lock beside its destination is left alone", true,
                     {{false, here, ended, 'C', cue, "being written", true}}, "current",
                     {hiddenName(false, here, ended, 'C', cue)}});
    // Another computer's saves are never judged here: its process ids mean nothing on this one.
    cases.push_back({"another computer's items are left alone", true,
                     {{false, elsewhere, ended, 'E', cue, "theirs"}, {true, elsewhere, otherEnded, 'F', cue, "older"}},
                     "current",
                     {hiddenName(false, elsewhere, ended, 'E', cue), hiddenName(true, elsewhere, otherEnded, 'F', cue)}});
    cases.push_back({"another computer's cut-off save is not put back here", false,
                     {{false, elsewhere, ended, 'E', cue, "new"}, {true, elsewhere, ended, 'E', cue, "older"}}, "",
                     {hiddenName(false, elsewhere, ended, 'E', cue), hiddenName(true, elsewhere, ended, 'E', cue)}});
    // What settles the folder: a save of another document in it, or opening the missing document.
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> settlers{
        {"another package saved", [](const fs::path& folder) { package("{}", std::nullopt).write(folder / "Other.velmoraproj"); }},
        {"another package saved where names cannot be exchanged",
         [](const fs::path& folder) {
             NoExchange refused;
             package("{}", std::nullopt).write(folder / "Other.velmoraproj");
             package("{}", std::nullopt).write(folder / "Other.velmoraproj");
         }},
        {"a file saved", [](const fs::path& folder) { FileSystem::writeFileAtomically(folder / "notes.json", "{}"); }},
        {"the document opened", [](const fs::path& folder) { FileSystem::restoreInterruptedSave(folder / "Cue.velmoraproj"); }},
    };
    for (const auto& [settlerName, settle] : settlers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(settlerName + ": " + c.name);
            TempDir dir;
            if (c.destinationThere)
                leavePackage(dir.path(), cue, "current");
            std::vector<std::unique_ptr<HeldLock>> locks;
            for (const Left& left : c.left) {
                const std::string name = hiddenName(left.old, left.writer, left.pid, left.token, left.destination);
                leavePackage(dir.path(), name, left.text);
                if (left.held)
                    locks.push_back(std::make_unique<HeldLock>(dir.file(name)));
            }
            writeFile(dir.file(".velmora-save-notes"), "not ours");
            const bool opening = settlerName == "the document opened";
            // Opening settles only a document that is missing, and the shorter names name no document.
            const bool touched
                = !opening || (!c.destinationThere && !c.left.empty() && !c.left.front().destination.empty());
            settle(dir.path());

            EXPECT_EQ(readFile(dir.file(cue) / "project.json"), touched ? c.expectedAtDestination
                                                                       : (c.destinationThere ? "current" : ""));
            std::vector<std::string> hidden = hiddenEntries(dir.path());
            std::sort(hidden.begin(), hidden.end());
            std::vector<std::string> expected = c.expectedHidden;
            if (!touched) {
                expected.clear();
                for (const Left& left : c.left)
                    expected.push_back(hiddenName(left.old, left.writer, left.pid, left.token, left.destination));
            }
            expected.push_back(".velmora-save-notes");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(hidden, expected);
        }
    }
}

TEST(FileSystemWrite, ADriveThatCannotExchangeNamesReplacesWholePackagesAndKeepsTheOldOnFailure)
{
    NoExchange refused;
    TempDir dir;
    const fs::path target = dir.file("Cue.velmoraproj");
    package("{\"v\":1}", std::string("MThd-one")).write(target);
    package("{\"v\":2}", std::nullopt).write(target);
    EXPECT_EQ(snapshotTree(target), (std::map<std::string, std::string>{{".", "<folder>"}, {"project.json", "{\"v\":2}"}}));
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());

    // Every step of such a save fails as a full or a read-only disk would; the second "replace" is
    // putting the new package in place once the old one was moved aside.
    struct Step {
        const char* name;
        int occurrence;
    };
    for (const Step step : {Step{"write", 1}, Step{"write", 2}, Step{"sync", 1}, Step{"replace", 1}, Step{"replace", 2}})
        for (const int failure : {ENOSPC, EROFS}) {
            SCOPED_TRACE(std::string(step.name) + " " + std::to_string(step.occurrence) + " " + std::strerror(failure));
            const auto before = snapshotTree(target);
            FileSystem::testing::setWriteHook(
                [calls = 0, step, failure](std::string_view current, const fs::path& path) mutable {
                    if (current == "exchange")
                        throw Error::fromErrno(EINVAL, path);
                    if (current == step.name && ++calls == step.occurrence)
                        throw Error::fromErrno(failure, path);
                });
            EXPECT_EQ(errorCode([&] { package("{\"v\":3}", std::string("MThd-new")).write(target); }),
                      Error::fromErrno(failure, target).code());
            EXPECT_EQ(snapshotTree(target), before);
            EXPECT_TRUE(hiddenEntries(dir.path()).empty());
        }
    FileSystem::testing::setWriteHook({});
}

TEST(FileSystemWrite, APackageSaveKilledBetweenItsTwoRenamesIsPutBackByTheNextSaveOrOpening)
{
    for (const bool byOpening : {false, true}) {
        SCOPED_TRACE(byOpening ? "opening the package" : "saving another package in the folder");
        TempDir dir;
        const fs::path target = dir.file("Cue.velmoraproj");
        ASSERT_NO_FATAL_FAILURE(killBetweenTheTwoRenames(target));

        if (byOpening)
            EXPECT_TRUE(FileSystem::restoreInterruptedSave(target).found);
        else
            package("{}", std::nullopt).write(dir.file("Other.velmoraproj"));
        EXPECT_EQ(readFile(target / "project.json"), "{\"v\":\"new\"}");
        EXPECT_EQ(readFile(target / "track.mid"), "MThd-new");
        EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    }
}

TEST(FileSystemWrite, FilesTheAppNamesReplaceALinkAtTheirNameInsteadOfWritingThroughIt)
{
    TempDir dir;
    writeFile(dir.file("user.txt"), "the user's own file");
    fs::create_symlink(dir.file("user.txt"), dir.file("index.bin"));
    FileSystem::writeFileAtomically(dir.file("index.bin"), "kept index", FileSystem::Links::replace);
    EXPECT_EQ(readFile(dir.file("user.txt")), "the user's own file");
    EXPECT_FALSE(fs::is_symlink(dir.file("index.bin")));
    EXPECT_EQ(readFile(dir.file("index.bin")), "kept index");

    // A file the user named is still written where its link points.
    fs::create_symlink(dir.file("user.txt"), dir.file("chosen.txt"));
    FileSystem::writeFileAtomically(dir.file("chosen.txt"), "saved");
    EXPECT_TRUE(fs::is_symlink(dir.file("chosen.txt")));
    EXPECT_EQ(readFile(dir.file("user.txt")), "saved");
}

using velmora::test::FuseDrive;

// Skipped where no FUSE drive can be mounted.
TEST(FileSystemWrite, OnARealDriveThatCannotExchangeNamesSavesReplaceAndACutOffSaveIsPutBack)
{
    TempDir dir;
    const FuseDrive fuse(dir);
    if (!fuse.mounted())
        GTEST_SKIP() << "no FUSE drive can be mounted here";
    const fs::path& drive = fuse.path();

    const fs::path target = drive / "Cue.velmoraproj";
    package("{\"v\":1}", std::string("MThd-one")).write(target);
    package("{\"v\":2}", std::nullopt).write(target);
    EXPECT_EQ(snapshotTree(target), (std::map<std::string, std::string>{{".", "<folder>"}, {"project.json", "{\"v\":2}"}}));
    EXPECT_TRUE(hiddenEntries(drive).empty());

    {
        auto child = velmora::test::stopAtStep(
            [replaces = 0](std::string_view step, const fs::path&) mutable { return step == "replace" && ++replaces == 2; },
            [&] { package("{\"v\":3}", std::nullopt).write(target); });
        ASSERT_TRUE(child->stopped()) << "this drive exchanged the names in one step";
        child->kill();
    }
    ASSERT_FALSE(fs::exists(target));
    EXPECT_TRUE(FileSystem::restoreInterruptedSave(target).found);
    EXPECT_EQ(readFile(target / "project.json"), "{\"v\":3}");
    EXPECT_TRUE(hiddenEntries(drive).empty());
}

// A save in another PID namespace (a sandboxed copy of the app, or a second workstation on a shared
// drive) is under way while this process saves beside it: its process id names no process here, yet
// its hidden folder is never taken for a left-over, and both saves end whole.
TEST(FileSystemWrite, ASaveRunningInAnotherProcessNamespaceIsNeverTakenForALeftOver)
{
    std::string streamers = "{\"streamers\":[";
    for (int i = 0; i < 200'000; ++i)
        streamers += (i ? ",{\"frame\":" : "{\"frame\":") + std::to_string(i) + "}";
    streamers += "]}";
    for (const bool onFuse : {false, true}) {
        SCOPED_TRACE(onFuse ? "on a FUSE drive" : "on the local disk");
        TempDir dir;
        const auto fuse = onFuse ? std::make_unique<FuseDrive>(dir) : nullptr;
        if (fuse && !fuse->mounted())
            continue; // no FUSE drive can be mounted here
        const fs::path folder = fuse ? fuse->path() : dir.path();
        const fs::path big = folder / "Big.velmoraproj";
        package("{\"v\":\"old\"}", std::string("MThd-old")).write(big);

        velmora::test::PausedSave other(
            velmora::test::unusedProcessId(30'000),
            [](std::string_view step, const fs::path& path) { return step == "write" && path.filename() == "track.mid"; },
            [&] { package(streamers, std::string("MThd-new")).write(big); });
        if (!other.paused())
            GTEST_SKIP() << "no PID namespace can be made here";
        // This save settles the folder while the other is between its two files.
        package("{}", std::nullopt).write(folder / "Other.velmoraproj");
        ASSERT_EQ(other.finish(), 0) << "the save in the other namespace failed";
        EXPECT_EQ(readFile(big / "project.json"), streamers);
        EXPECT_EQ(readFile(big / "track.mid"), "MThd-new");
        EXPECT_EQ(readFile(folder / "Other.velmoraproj" / "project.json"), "{}");
        EXPECT_TRUE(hiddenEntries(folder).empty());
    }
}

// Whatever removed or changed what a save wrote under its hidden name, that item never takes the
// document's place: the save fails with the app's sentence and the old document stays.
TEST(FileSystemWrite, AHiddenItemMissingWhatItsSaveWroteNeverTakesTheDocumentsPlace)
{
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "names exchanged" : "a drive that cannot exchange names");
        TempDir dir;
        const fs::path target = dir.file("Cue.velmoraproj");
        package("{\"v\":\"old\"}", std::string("MThd-old")).write(target);
        const auto before = snapshotTree(target);
        FileSystem::testing::setWriteHook([&, exchange](std::string_view step, const fs::path& path) {
            if (step == "exchange" && !exchange)
                throw Error::fromErrno(EINVAL, path);
            if (step == "replace")
                for (const std::string& name : hiddenEntries(dir.path()))
                    fs::remove(dir.file(name) / "track.mid");
        });
        const fs::path& shown = target;
        EXPECT_EQ(errorCode([&] { package("{\"v\":\"new\"}", std::string("MThd-new")).write(target); }),
                  Error::writeFailed(shown).code());
        FileSystem::testing::setWriteHook({});
        EXPECT_EQ(snapshotTree(target), before);
        EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    }

    // A file's hidden copy cut short.
    TempDir dir;
    const fs::path file = dir.file("notes.json");
    writeFile(file, "old notes");
    FileSystem::testing::setWriteHook([&](std::string_view step, const fs::path&) {
        if (step == "replace")
            for (const std::string& name : hiddenEntries(dir.path()))
                fs::resize_file(dir.file(name), 1);
    });
    EXPECT_EQ(errorCode([&] { FileSystem::writeFileAtomically(file, "new notes"); }), Error::writeFailed(file).code());
    FileSystem::testing::setWriteHook({});
    EXPECT_EQ(readFile(file), "old notes");
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

// Names up to the longest a file system takes, in accented Latin and in Japanese: the hidden names
// still fit, and a save cut off between its two renames on a drive that cannot exchange names is put
// back by opening the document (or already by the next save in its folder).
TEST(FileSystemWrite, LongNamesOnADriveThatCannotExchangeNamesArePutBackAfterACutOffSave)
{
    for (const std::string& letter : {std::string("\xC3\xA9"), std::string("\xE6\x97\xA5")})
        for (const std::size_t length : {150u, 200u, 230u, 255u}) {
            const std::string extension = ".velmoraproj";
            std::string name;
            while (name.size() + letter.size() + extension.size() <= length)
                name += letter;
            name += std::string(length - extension.size() - name.size(), 'a') + extension;
            ASSERT_EQ(name.size(), length);
            SCOPED_TRACE(std::to_string(length) + " bytes of " + (letter.size() == 2 ? "accented letters" : "Japanese"));
            TempDir dir;
            const fs::path target = dir.file(name);
            ASSERT_NO_FATAL_FAILURE(killBetweenTheTwoRenames(target));
            const auto hidden = hiddenEntries(dir.path());
            for (const std::string& item : hidden)
                EXPECT_LE(item.size(), std::size_t(NAME_MAX));

            // A name too long to carry is known by its digest: the next save keeps both items for the opening.
            package("{}", std::nullopt).write(dir.file("Other.velmoraproj"));
            EXPECT_TRUE(fs::exists(target) || hiddenEntries(dir.path()).size() == 2u);
            EXPECT_TRUE(FileSystem::restoreInterruptedSave(target).found);
            EXPECT_EQ(readFile(target / "project.json"), "{\"v\":\"new\"}");
            EXPECT_EQ(readFile(target / "track.mid"), "MThd-new");
            EXPECT_TRUE(hiddenEntries(dir.path()).empty());
        }
}

// A name of `length` bytes for a package: too long to be carried whole in a hidden name past about 150.
std::string packageName(std::size_t length, char fill = 'a')
{
    const std::string extension = ".velmoraproj";
    return std::string(length - extension.size(), fill) + extension;
}

// A save to a new name killed while its package was being written never becomes a document: the
// next save in its folder, or the next launch from the journal, removes what it left, also where
// the name is too long to carry and the hidden item is known by its digest.
TEST(FileSystemWrite, ASaveToANewNameKilledMidwayLeavesNothingOnceSettled)
{
    for (const std::string& name : {std::string("Show 2.velmorashow"), packageName(252)})
        for (const bool atLaunch : {false, true}) {
            SCOPED_TRACE(std::to_string(name.size()) + " bytes, " + (atLaunch ? "the next launch" : "the next save in the folder"));
            TempDir dir;
            TempDir journal;
            if (atLaunch)
                TemporaryJournal::setFolder(journal.path());
            const fs::path target = dir.file(name);
            {
                auto child = velmora::test::stopAtStep(
                    [](std::string_view step, const fs::path& path) { return step == "write" && path.filename() == "track.mid"; },
                    [&] { package(std::string(1 << 20, ' '), std::string("MThd")).write(target); });
                ASSERT_TRUE(child->stopped());
                child->kill();
            }
            ASSERT_EQ(hiddenEntries(dir.path()).size(), 1u);
            if (atLaunch)
                TemporaryJournal::removeAbandoned();
            else
                package("{}", std::nullopt).write(dir.file("Other.velmoraproj"));
            TemporaryJournal::setFolder(std::nullopt);
            EXPECT_FALSE(fs::exists(target));
            EXPECT_TRUE(hiddenEntries(dir.path()).empty());
        }
}

// Looking for a missing document (Open Recent of a moved one) settles only what saves of that
// document left: the items of another document's cut-off save whose long name they carry only as a
// digest stay, even for a name that begins as the other's does, and go back under their own name.
TEST(FileSystemWrite, LookingForAMissingDocumentLeavesAnotherDocumentsCutOffSaveAlone)
{
    const std::string cutOff = packageName(230);
    for (const std::string& missing : {std::string("Moved.velmoraproj"), packageName(230, 'b'),
                                       std::string(cutOff).replace(200, 1, "z"), cutOff + ".old"}) {
        SCOPED_TRACE(missing);
        TempDir dir;
        const fs::path target = dir.file(cutOff);
        ASSERT_NO_FATAL_FAILURE(killBetweenTheTwoRenames(target));
        std::vector<std::string> left = hiddenEntries(dir.path());
        std::sort(left.begin(), left.end());
        ASSERT_EQ(left.size(), 2u);

        EXPECT_FALSE(FileSystem::restoreInterruptedSave(dir.file(missing)).found);
        EXPECT_FALSE(fs::exists(dir.file(missing)));
        std::vector<std::string> after = hiddenEntries(dir.path());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, left);

        EXPECT_TRUE(FileSystem::restoreInterruptedSave(target).found);
        EXPECT_EQ(readFile(target / "project.json"), "{\"v\":\"new\"}");
        EXPECT_EQ(readFile(target / "track.mid"), "MThd-new");
        EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    }
}

// The journal of temporaries never grows past the 4 MiB a launch reads: a note that would not fit,
// closing line included, is not made, and its temporary is left to its folder's own clean-up.
TEST(FileSystemWrite, TheJournalOfTemporariesStaysWithinWhatALaunchReads)
{
    TempDir journal;
    TemporaryJournal::setFolder(journal.path());
    fs::path deep = journal.path();
    for (int i = 0; i < 15; ++i)
        deep /= std::string(200, 'x');
    std::vector<std::unique_ptr<TemporaryJournal::Entry>> notes;
    for (int i = 0; i < 800; ++i)
        notes.push_back(std::make_unique<TemporaryJournal::Entry>(deep / (".Velmora-" + std::to_string(i)),
                                                                  TemporaryJournal::Entry::Kind::file));
    std::uintmax_t written = 0;
    for (const auto& entry : fs::directory_iterator(journal.path()))
        if (entry.is_regular_file())
            written += entry.file_size();
    EXPECT_GT(written, 1u << 20);
    EXPECT_LE(written, 4u << 20);
    notes.clear();
    TemporaryJournal::setFolder(std::nullopt);
}

// The journal's cap counts what the journal holds now: notes made and finished in turn, far more in
// all than the cap would hold at once, leave room for the next note, which a launch then finds.
TEST(FileSystemWrite, TheJournalKeepsNotingThroughThousandsOfFinishedSaves)
{
    fs::path deep = "/";
    for (int i = 0; i < 15; ++i)
        deep /= std::string(200, 'x');
    for (const int together : {1, 2, 5}) {
        SCOPED_TRACE(std::to_string(together) + " notes open at once");
        TempDir journal;
        TemporaryJournal::setFolder(journal.path());
        // About 12 KB a note with its closing line: 1,200 of them are three times the 4 MiB cap.
        for (int round = 0; round < 1200 / together; ++round) {
            std::vector<std::unique_ptr<TemporaryJournal::Entry>> notes;
            for (int i = 0; i < together; ++i)
                notes.push_back(std::make_unique<TemporaryJournal::Entry>(
                    deep / (".Velmora-" + std::to_string(round) + "-" + std::to_string(i)), TemporaryJournal::Entry::Kind::file));
        }
        // As long as the others, so no room a full journal leaves takes it.
        const fs::path last = deep / (".Velmora-" + Uuid::random().toString() + ".mov");
        {
            const TemporaryJournal::Entry note(last, TemporaryJournal::Entry::Kind::file);
            std::string noted;
            for (const auto& entry : fs::directory_iterator(journal.path()))
                noted += readFile(entry.path());
            std::string hexPath;
            for (const unsigned char c : last.string())
                hexPath += "0123456789abcdef"[c >> 4], hexPath += "0123456789abcdef"[c & 15];
            EXPECT_EQ(noted, "+ f " + hexPath + "\n");
        }
        TemporaryJournal::setFolder(std::nullopt);
    }
}
