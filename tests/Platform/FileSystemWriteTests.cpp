#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/FileWrapper.h"
#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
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
pid_t endedProcess(pid_t below = 2147480000)
{
    pid_t ended = below;
    while (::kill(ended, 0) == 0 || errno != ESRCH)
        --ended;
    return ended;
}

// The hidden name a save of process `pid` gives an item for `destination` ("" for the shorter form).
std::string hiddenName(bool old, pid_t pid, char token, const std::string& destination)
{
    std::string name = std::string(old ? ".velmora-old-" : ".velmora-save-") + std::to_string(pid) + "-"
                       + std::string(32, token);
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

} // namespace

TEST(FileSystemWrite, WhatSavesOfEndedProcessesLeftIsSettledWithoutLosingADocument)
{
    const pid_t ended = endedProcess();
    const pid_t otherEnded = endedProcess(ended - 1);
    const std::string cue = "Cue.velmoraproj";
    struct Left {
        bool old;
        pid_t pid;
        char token;
        std::string destination;
        std::string text;
    };
    struct Case {
        std::string name;
        bool destinationThere;
        std::vector<Left> left;
        std::string expectedAtDestination; // "" for nothing there
        std::vector<std::string> expectedHidden;
    };
    const std::string running = hiddenName(false, ::getpid(), 'C', cue); // a save under way here
    const std::vector<Case> cases{
        {"in place: the new item of a finished save goes", true, {{false, ended, 'A', cue, "saved"}}, "current", {}},
        {"in place: the old item of a finished save goes", true, {{true, ended, 'A', cue, "older"}}, "current", {}},
        {"cut off between the renames: the complete new item takes the name", false,
         {{false, ended, 'A', cue, "new"}, {true, ended, 'A', cue, "older"}}, "new", {}},
        {"cut off with only the old item left: it goes back", false, {{true, ended, 'A', cue, "older"}}, "older", {}},
        {"a new item never put in place stays until its destination is saved", false,
         {{false, ended, 'A', cue, "partial"}}, "", {hiddenName(false, ended, 'A', cue)}},
        {"an old item of unknown destination is kept, with its process's new item", true,
         {{true, ended, 'A', "", "older"}, {false, ended, 'B', "", "new"}, {false, otherEnded, 'D', "", "stray"}},
         "current", {hiddenName(true, ended, 'A', ""), hiddenName(false, ended, 'B', "")}},
        {"items of a running process are left alone", false, {{false, ::getpid(), 'C', cue, "mine"}}, "",
         {running}},
    };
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
            for (const Left& left : c.left)
                leavePackage(dir.path(), hiddenName(left.old, left.pid, left.token, left.destination), left.text);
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
                    expected.push_back(hiddenName(left.old, left.pid, left.token, left.destination));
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
        package("{\"v\":\"old\"}", std::string("MThd-old")).write(target);
        {
            auto child = velmora::test::stopAtStep(
                [replaces = 0](std::string_view step, const fs::path& path) mutable {
                    if (step == "exchange")
                        throw Error::fromErrno(EINVAL, path);
                    return step == "replace" && ++replaces == 2;
                },
                [&] { package("{\"v\":\"new\"}", std::string("MThd-new")).write(target); });
            ASSERT_TRUE(child->stopped());
            child->kill();
        }
        // The kill came with nothing under the package's name: both versions sit under hidden names.
        ASSERT_FALSE(fs::exists(target));
        ASSERT_EQ(hiddenEntries(dir.path()).size(), 2u);

        if (byOpening)
            EXPECT_TRUE(FileSystem::restoreInterruptedSave(target));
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

// A real FUSE drive (bindfs) refuses to exchange two names, as network shares do; skipped where no
// such drive can be mounted.
TEST(FileSystemWrite, OnARealDriveThatCannotExchangeNamesSavesReplaceAndACutOffSaveIsPutBack)
{
    TempDir dir;
    const fs::path source = dir.file("source");
    const fs::path drive = dir.file("drive");
    fs::create_directories(source);
    fs::create_directories(drive);
    const std::string quotedSource = "'" + source.string() + "'";
    const std::string quotedDrive = "'" + drive.string() + "'";
    if (std::system(("command -v bindfs >/dev/null 2>&1 && bindfs " + quotedSource + " " + quotedDrive
                     + " >/dev/null 2>&1").c_str())
        != 0)
        GTEST_SKIP() << "no FUSE drive can be mounted here";
    struct Unmount {
        std::string command;
        ~Unmount() { [[maybe_unused]] const int ignored = std::system(command.c_str()); }
    } unmount{"fusermount3 -u " + quotedDrive + " >/dev/null 2>&1 || umount " + quotedDrive + " >/dev/null 2>&1"};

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
    EXPECT_TRUE(FileSystem::restoreInterruptedSave(target));
    EXPECT_EQ(readFile(target / "project.json"), "{\"v\":3}");
    EXPECT_TRUE(hiddenEntries(drive).empty());
}
