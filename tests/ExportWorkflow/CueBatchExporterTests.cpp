/*
 * Checks how a batch of cue exports reaches the disk: names are made fit for a path, a free folder
 * name is found, the items are written into a hidden folder beside the destination, and that
 * folder takes its final name only once the last item is done. The encoder is a lambda that writes
 * a little text, so order, progress and leftovers can be watched without making real media. The
 * tests that touch the disk work in temporary folders and compare whole listings, so a hidden
 * folder left behind makes them fail.
 */
#include "ExportWorkflow/CueBatchExporter.h"

#include "Export/ExportError.h"
#include "Platform/Error.h"
#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <utility>

using velmora::test::folderEntries;
namespace fs = std::filesystem;
using velmora::test::TempDir;

namespace {

// CueBatchExporter::run accepts this type although it is declared only here, so the item type is a
// template parameter. The filename becomes the file's name inside the batch folder; the duration,
// which must be above zero, is the item's weight in the overall progress.
struct Item {
    std::string filename;
    double duration;
};

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Gives back the code of the Error the action throws, or 0 when it returns normally, so a refusal
// that never comes shows up as a mismatch. An exception of another type passes through.
int fileCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.code();
    }
    return 0;
}

} // namespace

TEST(CueBatchExporter, SafeNameReplacesTrimsAndCutsAtWholeCharacters)
{
    const std::string twoByte = "\xC3\xA9";       // é
    const std::string fourByte = "\xF0\x9F\x8E\xBB"; // 🎻
    // Sixty two-byte characters make 120 bytes, and the fifty expected back make exactly 100: the
    // limit counts bytes, not characters.
    std::string sixty;
    for (int i = 0; i < 60; ++i)
        sixty += twoByte;
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += twoByte;
    // 98 bytes leave room for two more, so a four-byte character is dropped whole instead of being
    // split. With one more letter before it the result is 99 bytes.
    const std::string ninetyEight(98, 'a');
    const std::string decomposed = "e\xCC\x81"; // e + combining acute: one character of three bytes

    // Separators and control characters each become one hyphen and are not merged; spaces and dots
    // are trimmed from both ends. The NUL case passes its length, 12, because a string built from
    // the bare literal would end at the NUL. An accent stays with its letter: after 99 x's the
    // plain e would fit as byte 100 but goes too, while after 97 the three bytes end exactly at
    // 100 and only the y is lost.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"A/B: Part 1", "A-B- Part 1"},
        {"a//b\\c", "a--b-c"},
        {"  ..  ", "Fallback"},
        {"", "Fallback"},
        {".", "Fallback"},
        {"..", "Fallback"},
        {" .Cue 1M1. ", "Cue 1M1"},
        {std::string("tab\there\0nul", 12), "tab-here-nul"},
        {"bidi\xE2\x80\xAEmark", "bidi-mark"}, // a format character is a control character here
        {sixty, fifty},
        {ninetyEight + fourByte, ninetyEight},
        {ninetyEight + "b" + fourByte, ninetyEight + "b"},
        {std::string(99, 'x') + decomposed, std::string(99, 'x')},
        {std::string(97, 'x') + decomposed + "y", std::string(97, 'x') + decomposed},
        // The cut is not trimmed again.
        {std::string(99, 'x') + " z", std::string(99, 'x') + " "},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(CueBatchExporter::safeName(name, "Fallback"), expected) << name;
}

TEST(CueBatchExporter, AvailableFolderNumbersTakenNames)
{
    TempDir dir;
    // The result is only a proposed path: nothing is created, as the listing at the end shows. The
    // name can therefore still be taken before the batch is finished, a case that publish has to
    // refuse.
    EXPECT_EQ(CueBatchExporter::availableFolder(dir.path(), "Act 1"), dir.path() / "Act 1");
    fs::create_directory(dir.path() / "Act 1");
    EXPECT_EQ(CueBatchExporter::availableFolder(dir.path(), "Act 1"), dir.path() / "Act 1 (2)");
    writeText(dir.path() / "Act 1 (2)", "a file takes the name too");
    EXPECT_EQ(CueBatchExporter::availableFolder(dir.path(), "Act 1"), dir.path() / "Act 1 (3)");
    // The slash turns into a hyphen and the spaces are trimmed, so a usable name remains. Only a
    // name with nothing left gets the default, Cue Exports.
    EXPECT_EQ(CueBatchExporter::availableFolder(dir.path(), " / "), dir.path() / "-");
    EXPECT_EQ(CueBatchExporter::availableFolder(dir.path(), ""), dir.path() / "Cue Exports");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"Act 1", "Act 1 (2)"}));
}

TEST(CueBatchExporter, PublishNeverReplaces)
{
    TempDir dir;
    // The two folders hold differently named files, so the listings after the refused call would
    // reveal a merge, a swap or an overwrite.
    fs::create_directory(dir.path() / "source");
    writeText(dir.path() / "source" / "a.wav", "new");
    fs::create_directory(dir.path() / "taken");
    writeText(dir.path() / "taken" / "b.wav", "old");

    try {
        CueBatchExporter::publish(dir.path() / "source", dir.path() / "taken");
        FAIL() << "publish replaced an existing folder";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), Error::Domain::posix);
        EXPECT_EQ(error.code(), EEXIST);
    }
    EXPECT_EQ(folderEntries(dir.path() / "source"), std::vector<std::string>{"a.wav"});
    EXPECT_EQ(folderEntries(dir.path() / "taken"), std::vector<std::string>{"b.wav"});

    // A successful publish moves the folder: the listing no longer has the source under its old
    // name.
    CueBatchExporter::publish(dir.path() / "source", dir.path() / "free");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"free", "taken"}));
}

TEST(CueBatchExporter, RunWritesEveryFileThenPublishesWithProgressByDuration)
{
    TempDir dir;
    const fs::path to = dir.path() / "Batch";
    std::vector<std::pair<int, double>> reports;
    std::vector<std::string> seenWhileWriting;
    CueBatchExporter::run(
        std::vector<Item>{{"one.wav", 10}, {"two.wav", 30}}, to, [] { return false; },
        [&](int index, double fraction) { reports.emplace_back(index, fraction); },
        [&](const Item& item, const fs::path& file, const std::function<void(double)>& itemProgress) {
            // Nothing appears under the final name while the batch is being written.
            EXPECT_FALSE(fs::exists(to));
            // Overwritten for each item, so after the run it holds what lay in the parent folder
            // while two.wav was being written.
            seenWhileWriting = folderEntries(dir.path());
            // Values outside 0 to 1 are sent on purpose; each must be held within the item's own
            // share of the batch.
            itemProgress(-1);
            itemProgress(0.5);
            itemProgress(2);
            writeText(file, item.filename);
        });

    EXPECT_EQ(folderEntries(to), (std::vector<std::string>{"one.wav", "two.wav"}));
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"Batch"});
    ASSERT_EQ(seenWhileWriting.size(), 1u);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(seenWhileWriting[0].rfind(".Velmora-Batch-", 0), 0u);
    EXPECT_EQ(seenWhileWriting[0].size(), std::string(".Velmora-Batch-").size() + 36);

    // The total is 10 + 30 = 40. Each item first reports its starting point, then its three
    // progress calls: for item 0, -1 counts as 0, 0.5 gives 5/40 = 0.125 and 2 counts as 1, giving
    // 10/40 = 0.25. For item 1, 0.5 gives (10 + 15)/40 = 0.625, and its full share is held at
    // 0.999 so that 1.0 arrives only as the closing report.
    const std::vector<std::pair<int, double>> expected{{0, 0.0},   {0, 0.0},   {0, 0.125},  {0, 0.25}, {1, 0.25},
                                                       {1, 0.25},  {1, 0.625}, {1, 0.999}, {1, 1.0}};
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reports[i].first, expected[i].first) << i;
        EXPECT_DOUBLE_EQ(reports[i].second, expected[i].second) << i;
    }
}

TEST(CueBatchExporter, RunRefusesBadBatchesBeforeWritingAnything)
{
    TempDir dir;
    fs::create_directory(dir.path() / "Exists");
    const fs::path to = dir.path() / "Batch";
    const auto noEncode = [](const Item&, const fs::path&, const std::function<void(double)>&) {
        ADD_FAILURE() << "an item was written";
    };
    const auto never = [] { return false; };
    const auto ignore = [](int, double) {};
    const std::string composed = "Caf\xC3\xA9.wav";
    const std::string decomposed = "Cafe\xCC\x81.wav";

    // Each entry breaks one rule: no items, a repeated name, two spellings of the same accented
    // name, a name that is empty or leaves the folder, a duration that is not above zero, or a
    // destination that is not absolute. NaN needs its own entry because a plain "<= 0" test is
    // false for it.
    const std::vector<std::pair<std::vector<Item>, fs::path>> invalid{
        {{}, to},
        {{{"a.wav", 1}, {"a.wav", 2}}, to},
        {{{composed, 1}, {decomposed, 2}}, to},
        {{{"", 1}}, to},
        {{{"..", 1}}, to},
        {{{"sub/a.wav", 1}}, to},
        {{{"a.wav", 0}}, to},
        {{{"a.wav", -1}}, to},
        {{{"a.wav", std::nan("")}}, to},
        {{{"a.wav", 1}}, fs::path("relative/Batch")},
    };
    for (const auto& [items, destination] : invalid)
        EXPECT_EQ(fileCode([&] { CueBatchExporter::run(items, destination, never, ignore, noEncode); }),
                  Error::FileCode::writeInvalidFileName);

    EXPECT_EQ(fileCode([&] {
                  CueBatchExporter::run(std::vector<Item>{{"a.wav", 1}}, dir.path() / "Exists", never, ignore, noEncode);
              }),
              Error::FileCode::writeFileExists);
    try {
        // The cancel is already set when the run begins, so it must be noticed before the first
        // item is encoded.
        CueBatchExporter::run(std::vector<Item>{{"a.wav", 1}}, to, [] { return true; }, ignore, noEncode);
        FAIL() << "a cancelled batch ran";
    } catch (const Error& error) {
        EXPECT_TRUE(ExportErrors::is(error, ExportError::cancelled));
    }
    // An overflowing total is refused once the hidden folder exists, which is then removed.
    try {
        // Both durations are finite, but their sum, 2e308, lies above the largest double, about
        // 1.8e308, and becomes infinity. A check of single items cannot catch that.
        CueBatchExporter::run(std::vector<Item>{{"a.wav", 1e308}, {"b.wav", 1e308}}, to, never, ignore, noEncode);
        FAIL() << "an infinite batch ran";
    } catch (const Error& error) {
        EXPECT_TRUE(ExportErrors::is(error, ExportError::invalidFrameRate));
    }
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"Exists"});
}

TEST(CueBatchExporter, CancelOrFailureMidwayLeavesNoFolder)
{
    struct Case {
        const char* what;
        bool cancel; // else the third item fails
    };
    for (const Case& c : {Case{"cancel", true}, Case{"failure", false}}) {
        TempDir dir;
        // The cancel is raised while the second item is being written and takes effect before the
        // third, so two items are encoded. The failing case throws inside the third, after its
        // file is written, so three are. Either way the files already written must go.
        bool cancelRequested = false;
        int encoded = 0;
        const std::vector<Item> items{{"1.wav", 1}, {"2.wav", 1}, {"3.wav", 1}, {"4.wav", 1}, {"5.wav", 1}};
        try {
            CueBatchExporter::run(
                items, dir.path() / "Batch", [&] { return cancelRequested; }, [](int, double) {},
                [&](const Item& item, const fs::path& file, const std::function<void(double)>&) {
                    ++encoded;
                    writeText(file, item.filename);
                    if (item.filename == "2.wav" && c.cancel)
                        cancelRequested = true;
                    if (item.filename == "3.wav" && !c.cancel)
                        throw Error(Error::Domain::posix, EIO, "The disk failed.");
                });
            FAIL() << c.what << ": the batch finished";
        } catch (const Error& error) {
            if (c.cancel)
                EXPECT_TRUE(ExportErrors::is(error, ExportError::cancelled));
            else
                EXPECT_EQ(error.message(), "The disk failed.");
        }
        EXPECT_EQ(encoded, c.cancel ? 2 : 3) << c.what;
        EXPECT_TRUE(folderEntries(dir.path()).empty()) << c.what;
    }
}

// A batch folder that cannot be made is told as the folder it is, in the words of its cause.
TEST(CueBatchExporter, AFolderThatCannotBeMadeIsNamedAsAFolder)
{
    TempDir dir;
    // A regular file as the parent makes creating the folder fail for every user, whatever the
    // permissions are.
    writeText(dir.file("Not a folder"), "text");
    const fs::path to = dir.file("Not a folder") / "Show Cue Overlays";
    try {
        CueBatchExporter::run(
            std::vector<Item>{{"a.mov", 1}}, to, [] { return false; }, [](int, double) {},
            [](const Item&, const fs::path&, const std::function<void(double)>&) { ADD_FAILURE() << "written"; });
        FAIL() << "the batch ran";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "The folder \u201CShow Cue Overlays\u201D could not be made. Check that the folder "
                                   "you chose still exists and can be written to, then try again.");
    }

    // The causes a folder meets, each naming it as a folder.
    const std::vector<std::pair<int, std::string>> causes{
        {EROFS, "The folder \u201CShow Cue Overlays\u201D is on a read-only disk. Choose a location you can write to, "
                "then try again."},
        {EACCES, "You don\u2019t have permission to make or use the folder \u201CShow Cue Overlays\u201D. Check the "
                 "permissions of the folder that holds it, then try again."},
        {ENOSPC, "The folder \u201CShow Cue Overlays\u201D could not be made because the disk is full. Free some space, "
                 "then try again."},
        {ENOENT, "The folder \u201CShow Cue Overlays\u201D could not be made. Check that the folder you chose still "
                 "exists and can be written to, then try again."},
    };
    // The codes are passed in directly, since a full or read-only disk is hard to arrange in a
    // test.
    for (const auto& [code, message] : causes)
        EXPECT_EQ(Error::writeFailure(std::error_code(code, std::generic_category()), dir.file("Show Cue Overlays"),
                                      Error::Item::folder)
                      .message(),
                  message);
}
