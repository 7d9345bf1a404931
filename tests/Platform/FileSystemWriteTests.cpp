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
    FileSystem::testing::setWriteHook([&steps](std::string_view step, const fs::path& path) {
        const std::string name = path.filename().string();
        steps.push_back(std::string(step) + " " + (name.starts_with(".") ? "<hidden>" : name));
    });
    struct Case {
        const char* what;
        std::function<void()> save;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases{
        {"a file", [&] { FileSystem::writeFileAtomically(dir.file("notes.json"), "notes"); },
         {"write <hidden>", "sync <hidden>", "replace notes.json"}},
        {"a package", [&] { package("{}", std::string("MThd")).write(dir.file("Cue.velmoraproj")); },
         {"write project.json", "sync project.json", "write track.mid", "sync track.mid", "replace Cue.velmoraproj"}},
        {"a file written in pieces",
         [&] {
             FileSystem::NewFile part(dir.file("film.part"));
             part.append("frames ");
             part.append("more frames");
             part.finish();
             FileSystem::replaceFile(dir.file("film.part"), dir.file("film.mov"));
         },
         {"write film.part", "write film.part", "write film.part", "sync film.part", "replace film.mov"}},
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

TEST(FileSystemWrite, ASaveClearsWhatSavesOfEndedProcessesLeftBehind)
{
    TempDir dir;
    const std::string digits(32, 'A');
    pid_t ended = 2147480000; // far above any process id this system hands out
    while (::kill(ended, 0) == 0)
        --ended;
    const std::string abandoned = ".velmora-save-" + std::to_string(ended) + "-" + digits;
    const std::string abandonedOld = ".velmora-old-" + std::to_string(ended) + "-" + digits;
    const std::string ours = ".velmora-save-" + std::to_string(::getpid()) + "-" + digits; // a save under way here
    fs::create_directories(dir.file(abandoned) / "inner");
    writeFile(dir.file(abandonedOld), "old");
    fs::create_directory(dir.file(ours));
    writeFile(dir.file(".velmora-save-notes"), "not ours");
    writeFile(dir.file(".hidden"), "kept");

    package("{}", std::nullopt).write(dir.file("Cue.velmoraproj"));
    auto left = hiddenEntries(dir.path());
    std::sort(left.begin(), left.end());
    std::vector<std::string> kept{".hidden", ".velmora-save-notes", ours};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);

    writeFile(dir.file(abandonedOld), "old");
    FileSystem::writeFileAtomically(dir.file("notes.json"), "{}");
    EXPECT_FALSE(fs::exists(dir.file(abandonedOld)));
}
