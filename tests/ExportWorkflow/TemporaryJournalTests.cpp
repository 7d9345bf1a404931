#include "Platform/TemporaryJournal.h"

#include "Export/ClickTrackExporter.h"
#include "Export/ExportDestination.h"
#include "ExportWorkflow/CueBatchExporter.h"
#include "Platform/FileSystem.h"
#include "Platform/Uuid.h"
#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// The journal of these tests lives in a folder of their own and is gone with the test.
class TemporaryJournalTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path journal = dir.file("Temporaries");
    fs::path exports = dir.file("Exports");

    void SetUp() override
    {
        fs::create_directory(journal);
        fs::create_directory(exports);
        TemporaryJournal::setFolder(journal);
    }
    void TearDown() override { TemporaryJournal::setFolder(std::nullopt); }
};

} // namespace

// An export, a click track and a batch killed halfway leave their hidden temporaries beside the
// user's files; the next launch removes them, and nothing a running process writes, nothing not
// noted and nothing a link points to.
TEST_F(TemporaryJournalTest, ALaunchRemovesWhatKilledExportsLeftAndNothingElse)
{
    // Each into a folder of its own: an export into a folder clears what ended ones left there.
    const ClickTrackExporter::Delivery click{{{0.1, true, 1, {}}}, 3.0, 48000, 24, 2, 1, {}};
    struct Case {
        fs::path folder;
        std::function<void(const fs::path& folder)> write;
    };
    const std::vector<Case> cases{
        {dir.file("Films"), [](const fs::path& folder) {
             ExportDestination::writeReplacing(folder / "Reel 1.mov", [](const fs::path& temporary) {
                 FileSystem::NewFile file(temporary);
                 file.append("frames");
                 file.append("more frames");
             });
         }},
        {dir.file("Clicks"), [&](const fs::path& folder) { ClickTrackExporter::exportFile(click, folder / "Cue_Click.wav"); }},
        {dir.file("Batches"), [](const fs::path& folder) {
             CueBatchExporter::runItems({"1M1.mov"}, {1.0}, folder / "Cue Exports", [] { return false; },
                                        [](int, double) {},
                                        [](std::size_t, const fs::path& file, const std::function<void(double)>&) {
                                            FileSystem::NewFile out(file);
                                            out.append("frames");
                                            out.append("more frames");
                                        });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.filename().string());
        fs::create_directory(c.folder);
        // Stopped while appending to a temporary that exists, then killed as a crash would end it.
        auto child = stopAtStep(
            [&](std::string_view step, const fs::path& path) {
                return step == "write" && path.string().starts_with(c.folder.string() + "/") && fs::exists(path);
            },
            [&] { c.write(c.folder); });
        ASSERT_TRUE(child->stopped());
        child->kill();
        ASSERT_EQ(hiddenEntries(c.folder).size(), 1u);
    }

    // A noted temporary that has become a link since: the link stays, and what it points to.
    writeFile(dir.file("private.txt"), "the user's");
    const fs::path linked = exports / (".Velmora-" + Uuid::random().toString() + ".mov");
    auto noter = stopAtStep([](std::string_view, const fs::path&) { return true; }, [&] {
        const TemporaryJournal::Entry noted(linked, TemporaryJournal::Entry::Kind::file);
        FileSystem::writeNewFile(exports / "never", "");
    });
    ASSERT_TRUE(noter->stopped());
    noter->kill();
    fs::create_symlink(dir.file("private.txt"), linked);

    // This process is still writing one; a hidden name nobody noted and a user's file are not ours.
    const fs::path running = exports / (".Velmora-" + Uuid::random().toString() + ".wav");
    const TemporaryJournal::Entry stillWriting(running, TemporaryJournal::Entry::Kind::file);
    writeFile(running, "half");
    const fs::path unnoted = exports / (".Velmora-Collect-" + Uuid::random().toString());
    fs::create_directory(unnoted);
    writeFile(exports / "Cue_Click.wav", "the user's export");

    TemporaryJournal::removeAbandoned();

    for (const Case& c : cases)
        EXPECT_TRUE(folderEntries(c.folder).empty()) << c.folder;
    std::vector<std::string> expected{linked.filename().string(), running.filename().string(),
                                      unnoted.filename().string()};
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> left = hiddenEntries(exports);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(readFile(dir.file("private.txt")), "the user's");
    EXPECT_EQ(readFile(running), "half");
    EXPECT_EQ(readFile(exports / "Cue_Click.wav"), "the user's export");
    // Only this process's journal stays: the notes of the ended ones went with their temporaries.
    EXPECT_EQ(folderEntries(journal).size(), 1u);
}

// A temporary that was put in place is no longer noted: the finished export of a process that ended
// later stays, and only the empty journal goes.
TEST_F(TemporaryJournalTest, FinishedTemporariesAreNotRemovedLater)
{
    auto child = stopAtStep(
        [&](std::string_view, const fs::path& path) { return path.filename() == "stop"; },
        [&] {
            ClickTrackExporter::exportFile({{{0.1, true, 1, {}}}, 1.0, 48000, 16, 1, 1, {}}, exports / "Done.wav");
            FileSystem::writeNewFile(exports / "stop", "");
        });
    ASSERT_TRUE(child->stopped());
    child->kill();
    ASSERT_TRUE(fs::exists(exports / "Done.wav"));
    TemporaryJournal::removeAbandoned();
    EXPECT_TRUE(fs::exists(exports / "Done.wav"));
    EXPECT_TRUE(folderEntries(journal).empty());
}
