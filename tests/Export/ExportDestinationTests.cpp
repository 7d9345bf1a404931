/*
 * Checks how finished contents reach an export's destination by way of a temporary file beside it.
 * A fresh hidden name is made, the contents are written under it, and a commit puts them in the
 * destination's place; writeReplacing wraps these steps around a caller's writer. After a failure
 * the tests read the old contents back and look for hidden entries to see whether a temporary file
 * was left.
 */
#include "Export/ExportDestination.h"

#include "Platform/Error.h"

#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ExportDestinationTest, TemporaryNamesAreFreshHiddenSiblingsWithTheExtension)
{
    const std::filesystem::path destination = "/films/Reel 1/Cue_Click.wav";
    const auto first = ExportDestination::temporaryURL(destination);
    const auto second = ExportDestination::temporaryURL(destination);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), destination.parent_path());
    EXPECT_EQ(first.extension(), ".wav");
    const std::string name = first.filename().string();
    // 9 characters of prefix, 36 for the unique part (the length of a hyphenated UUID) and 4 for
    // ".wav", 49 in all. The assertion is fatal because the substr calls below rely on this
    // length.
    ASSERT_EQ(name.size(), std::string(".Velmora-").size() + 36 + 4);
    EXPECT_EQ(name.substr(0, 9), ".Velmora-");
    EXPECT_EQ(name.substr(9, 36).find_first_not_of("0123456789ABCDEF-"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(first));
}

TEST(ExportDestinationTest, CommitReplacesTheDestinationOrLeavesBothAsTheyWere)
{
    velmora::test::TempDir dir;
    const auto destination = dir.file("Cue.png");
    velmora::test::writeFile(destination, "old");
    const auto temporary = ExportDestination::temporaryURL(destination);
    velmora::test::writeFile(temporary, "new");
    {
        // Scoped to this block, so that the commits further down run without the injected failure.
        velmora::test::ScopedWriteFailure failure("replace");
        EXPECT_NE(velmora::test::errorCode([&] { ExportDestination::commit(temporary, destination); }), 0);
    }
    EXPECT_EQ(velmora::test::readFile(destination), "old");
    EXPECT_EQ(velmora::test::readFile(temporary), "new");
    // The refused commits must keep the temporary file, since the last commit still needs it.
    EXPECT_EQ(velmora::test::errorCode([&] { ExportDestination::commit(temporary, dir.file("gone") / "Cue.png"); }),
              Error::FileCode::noSuchFile);
    EXPECT_EQ(velmora::test::errorCode([&] { ExportDestination::commit(temporary, {}); }),
              Error::FileCode::writeInvalidFileName);
    ExportDestination::commit(temporary, destination);
    EXPECT_EQ(velmora::test::readFile(destination), "new");
    EXPECT_TRUE(velmora::test::hiddenEntries(dir.path()).empty());
}

TEST(ExportDestinationTest, AFailedWriteLeavesTheDestinationAndNoTemporaryFile)
{
    velmora::test::TempDir dir;
    const auto destination = dir.file("Cue.wav");
    velmora::test::writeFile(destination, "old");
    EXPECT_THROW(ExportDestination::writeReplacing(destination,
                                                   [](const std::filesystem::path& temporary) {
                                                       velmora::test::writeFile(temporary, "half");
                                                       // Thrown once "half" is on disk, so there is a
                                                       // partial file to remove, and the writer's own
                                                       // exception type must reach the caller.
                                                       throw std::runtime_error("engine failed");
                                                   }),
                 std::runtime_error);
    EXPECT_EQ(velmora::test::readFile(destination), "old");
    EXPECT_TRUE(velmora::test::hiddenEntries(dir.path()).empty());

    ExportDestination::writeReplacing(destination, [](const std::filesystem::path& temporary) {
        velmora::test::writeFile(temporary, "complete");
    });
    EXPECT_EQ(velmora::test::readFile(destination), "complete");
    EXPECT_TRUE(velmora::test::hiddenEntries(dir.path()).empty());
}

} // namespace
