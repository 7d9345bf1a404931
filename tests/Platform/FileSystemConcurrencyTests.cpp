// Several processes of this computer meeting one cut-off save, or one save under way, on a real
// drive that cannot exchange two names (bindfs). Each table row runs its rounds in well under a
// minute; VELMORA_SETTLE_ROUNDS asks for more by hand.

#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/FileWrapper.h"
#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using velmora::test::FuseDrive;
using velmora::test::hiddenEntries;
using velmora::test::readFile;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

int rounds(int usual)
{
    const char* asked = std::getenv("VELMORA_SETTLE_ROUNDS");
    return asked && std::atoi(asked) > 0 ? std::atoi(asked) : usual;
}

void savePackage(const fs::path& target, const std::string& json)
{
    FileWrapper folder = FileWrapper::directory();
    folder.addMember("project.json", FileWrapper::regularFile(json));
    folder.addMember("track.mid", FileWrapper::regularFile("MThd"));
    folder.write(target);
}

// What each process does once all of them are let go at the same moment.
enum class Role {
    open,      // opens the cut-off document: puts it back or waits for whoever does, then reads it
    saveOther, // saves another document of the folder, which settles the folder
};

// The exit codes of a process of a round.
constexpr int readNewest = 0;
constexpr int foundNothing = 10;
constexpr int readOther = 11;
constexpr int failed = 12;

int runRole(Role role, const fs::path& target, int index)
{
    try {
        if (role == Role::saveOther) {
            savePackage(target.parent_path() / ("Other " + std::to_string(index) + ".velmoraproj"), "{}");
            return readNewest;
        }
        if (!FileSystem::restoreInterruptedSave(target).found)
            return foundNothing;
        return readFile(target / "project.json") == "{\"v\":\"new\"}" ? readNewest : readOther;
    } catch (const std::exception&) {
        return failed;
    }
}

// Starts one process a role, lets them all go at once, and gives their exit codes.
std::vector<int> runTogether(const std::vector<Role>& roles, const fs::path& target)
{
    int gate[2];
    if (::pipe(gate) != 0)
        return {};
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(gate[1]);
            char go = 0;
            [[maybe_unused]] const auto opened = ::read(gate[0], &go, 1); // the end of the pipe lets all go
            ::_exit(runRole(roles[i], target, static_cast<int>(i)));
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<int> codes;
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : failed);
    }
    return codes;
}

// Saves a package at `target`, then kills a second save of it between its two renames: nothing is
// then under the name, and both versions sit under hidden names beside it.
bool cutOffBetweenTheRenames(const fs::path& target)
{
    savePackage(target, "{\"v\":\"old\"}");
    auto child = velmora::test::stopAtStep(
        [replaces = 0](std::string_view step, const fs::path&) mutable { return step == "replace" && ++replaces == 2; },
        [&] { savePackage(target, "{\"v\":\"new\"}"); });
    if (!child->stopped())
        return false;
    child->kill();
    return !fs::exists(target) && hiddenEntries(target.parent_path()).size() == 2;
}

} // namespace

// Two or three processes meet one save cut off between its two renames: opening the document or
// saving another beside it. The pair is settled by one of them as one decision, so the newest save
// is kept every time, and every process that opens the document opens that save.
TEST(FileSystemConcurrency, ProcessesSettlingOneCutOffSaveAtOnceKeepTheNewestSave)
{
    TempDir dir;
    const FuseDrive fuse(dir);
    if (!fuse.mounted())
        GTEST_SKIP() << "no FUSE drive can be mounted here";
    struct Row {
        const char* name;
        std::vector<Role> roles;
    };
    const std::vector<Row> table{
        {"two opens", {Role::open, Role::open}},
        {"three opens", {Role::open, Role::open, Role::open}},
        {"two saves of other documents", {Role::saveOther, Role::saveOther}},
        {"an open and two saves of other documents", {Role::open, Role::saveOther, Role::saveOther}},
    };
    const int count = rounds(50);
    for (const Row& row : table) {
        const auto began = std::chrono::steady_clock::now();
        int ran = 0;
        for (int round = 0; round < count && !::testing::Test::HasFailure(); ++round, ++ran) {
            SCOPED_TRACE(std::string(row.name) + ", round " + std::to_string(round));
            const fs::path folder = fuse.path() / ("round " + std::to_string(round));
            fs::create_directories(folder);
            const fs::path target = folder / "Cue.velmoraproj";
            ASSERT_TRUE(cutOffBetweenTheRenames(target)) << "this drive exchanged the names in one step";

            const std::vector<int> codes = runTogether(row.roles, target);
            for (const int code : codes)
                EXPECT_EQ(code, readNewest);
            // Whoever settled it: the newest save under the name, nothing left hidden.
            if (!FileSystem::restoreInterruptedSave(target).found) {
                ADD_FAILURE() << "the document is gone";
            } else {
                EXPECT_EQ(readFile(target / "project.json"), "{\"v\":\"new\"}");
            }
            EXPECT_TRUE(hiddenEntries(folder).empty());
            fs::remove_all(folder);
        }
        std::printf("%s: %d rounds in %.1f s\n", row.name, ran,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
}

// Reading a package while another process saves it in place, over and over, as opening a project
// reads it (the interrupted save looked for, then the package read, again once a save under way has
// ended): on a drive that cannot exchange names the package is under a hidden name for a moment in
// every save, and the reader waits for it rather than finding it missing.
TEST(FileSystemConcurrency, APackageReadWhileAnotherProcessSavesItInPlaceIsAlwaysFound)
{
    for (const bool onFuse : {false, true}) {
        SCOPED_TRACE(onFuse ? "on a FUSE drive" : "on the local disk");
        TempDir dir;
        const auto fuse = onFuse ? std::make_unique<FuseDrive>(dir) : nullptr;
        if (fuse && !fuse->mounted())
            continue; // no FUSE drive can be mounted here
        const fs::path target = (fuse ? fuse->path() : dir.path()) / "Cue.velmoraproj";
        savePackage(target, "{\"v\":0}");
        const velmora::test::SavingLoop saver(
            [&](int save) { savePackage(target, "{\"v\":" + std::to_string(save % 2) + "}"); });
        int read = 0;
        for (int open = 0; open < 300; ++open) {
            try {
                const std::string json = FileSystem::readBesideSaves(target, [&] {
                    FileSystem::restoreInterruptedSave(target);
                    const auto member = FileWrapper::read(target, 1 << 20).member("project.json");
                    if (!member)
                        throw Error::noSuchFile(target / "project.json");
                    return member->readRegularFileContents();
                });
                EXPECT_TRUE(json == "{\"v\":0}" || json == "{\"v\":1}") << json;
                ++read;
            } catch (const std::exception& e) {
                ADD_FAILURE() << "open " << open << ": " << e.what();
            }
        }
        EXPECT_TRUE(saver.running()) << "the saving process stopped";
        EXPECT_EQ(read, 300);
    }
}
