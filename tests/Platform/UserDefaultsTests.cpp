/*
 * Checks the key-value settings store in its in-memory and its file-backed form. A file test opens
 * a store on a path in a fresh temporary folder, changes values, forces a write with sync() or by
 * letting the store go out of scope, and judges the outcome from a second store on the same path
 * or from the file system itself. Warnings are caught through Qt's process-wide message handler,
 * so a capture must be in place before the call that should warn. The last test also redirects
 * TMPDIR before it makes a store, so that the working copy can be found and watched.
 */
#include "Platform/UserDefaults.h"
#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <vector>

TEST(UserDefaults, InMemoryStoreKeepsAndForgetsValues)
{
    auto defaults = UserDefaults::makeInMemory();
    EXPECT_FALSE(defaults->contains("pref_clickVolume"));
    defaults->setValue("pref_clickVolume", 0.5);
    defaults->setValue("settingsProfiles", QByteArray("[]"));
    EXPECT_DOUBLE_EQ(defaults->value("pref_clickVolume").toDouble(), 0.5);
    // The keys were added in alphabetical order, so this holds for a list kept in order of
    // insertion as well as for a sorted one.
    EXPECT_EQ(defaults->keys(), (QStringList{"pref_clickVolume", "settingsProfiles"}));
    defaults->remove("pref_clickVolume");
    EXPECT_FALSE(defaults->value("pref_clickVolume").isValid());
}

namespace {

namespace fs = std::filesystem;

// Collects warnings while it exists.
class WarningCapture {
public:
    WarningCapture()
    {
        // The list is shared by all captures, so without this a capture would also count the
        // warnings of the one before it. For the same reason two captures must not overlap.
        lines().clear();
        // Qt takes a plain function pointer, so the lambda can capture nothing and reaches the
        // list through the static lines(). Messages of other types are dropped, not passed on to
        // the previous handler.
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                lines().push_back(text.toStdString());
        });
    }
    // Puts back the handler found at construction, so captures have to end in the reverse of the
    // order they began.
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> captured;
        return captured;
    }

private:
    QtMessageHandler previous_;
};

// symlink_status looks at the link itself. With fs::status a link to a regular file would be
// reported as a regular file, and the checks that a link stays a link could not work.
fs::file_type typeAt(const fs::path& path) { return fs::symlink_status(path).type(); }

} // namespace

TEST(UserDefaults, TheSettingsFileIsWrittenInOneReplaceAndReadBack)
{
    velmora::test::TempDir dir;
    const fs::path file = dir.file("config/Velmora.ini");
    {
        auto defaults = UserDefaults::makeFile(file);
        EXPECT_FALSE(defaults->contains("pref_fontName"));
        defaults->setValue("pref_fontName", QString("Futura"));
        defaults->setValue("recentMIDIFilesBookmarks", QByteArray("[1,2]"));
        defaults->sync();
        EXPECT_TRUE(fs::is_regular_file(file)); // the folder is made on the way
        defaults->setValue("pref_counterFontSize", 80.0);
    } // a change after the last sync is written when the store goes
    auto again = UserDefaults::makeFile(file);
    EXPECT_EQ(again->stringValue("pref_fontName"), QString("Futura"));
    EXPECT_EQ(again->dataValue("recentMIDIFilesBookmarks"), QByteArray("[1,2]"));
    EXPECT_EQ(again->doubleValue("pref_counterFontSize"), 80.0);
    // No hidden entry, such as a half-finished copy, may remain beside the settings file.
    EXPECT_TRUE(velmora::test::hiddenEntries(file.parent_path()).empty());

    // Through a link to a regular file the file behind it is written and the link stays a link.
    const fs::path linked = dir.file("linked.ini");
    fs::create_symlink(file, linked);
    {
        // No sync() here: closing the scope is what writes the new font name.
        auto defaults = UserDefaults::makeFile(linked);
        EXPECT_EQ(defaults->stringValue("pref_fontName"), QString("Futura"));
        defaults->setValue("pref_fontName", QString("Gill Sans"));
    }
    // A replace aimed at the link's own path would have turned it into a regular file. The next
    // check reads through the real path to show that the change arrived there.
    EXPECT_EQ(typeAt(linked), fs::file_type::symlink);
    EXPECT_EQ(UserDefaults::makeFile(file)->stringValue("pref_fontName"), QString("Gill Sans"));
}

TEST(UserDefaults, APipeDeviceOrLinkToOneIsNeitherWaitedOnNorWrittenOver)
{
    velmora::test::TempDir dir;
    const fs::path pipe = dir.file("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path linkToPipe = dir.file("link-to-pipe.ini");
    fs::create_symlink(pipe, linkToPipe);
    const fs::path linkToDevice = dir.file("link-to-device.ini");
    fs::create_symlink("/dev/null", linkToDevice);
    const fs::path dangling = dir.file("dangling.ini");
    // Writing through this link would create nowhere.ini, which the loop checks for.
    fs::create_symlink(dir.file("nowhere.ini"), dangling);
    const fs::path folder = dir.file("folder.ini");
    fs::create_directory(folder);

    for (const fs::path& path : {pipe, linkToPipe, linkToDevice, dangling, folder}) {
        SCOPED_TRACE(path.filename().string());
        const auto before = velmora::test::snapshotTree(dir.path());
        // Declared outside the inner scope so that it outlives the store: opening, sync() and the
        // final write at destruction may together give one warning, not one each.
        WarningCapture warnings;
        {
            auto defaults = UserDefaults::makeFile(path); // would block on the pipe if it opened it
            defaults->setValue("pref_fontName", QString("Futura"));
            defaults->sync();
            EXPECT_EQ(defaults->stringValue("pref_fontName"), QString("Futura")); // kept for this run
        }
        EXPECT_EQ(velmora::test::snapshotTree(dir.path()), before);
        EXPECT_FALSE(fs::exists(dir.file("nowhere.ini")));
        // Must stop the test on failure, as the next line indexes the first warning.
        ASSERT_EQ(warnings.lines().size(), 1u);
        EXPECT_NE(warnings.lines()[0].find("was left as it is"), std::string::npos) << warnings.lines()[0];
    }

    // A file that turns into a link to a pipe while the app runs is left alone too.
    const fs::path file = dir.file("Velmora.ini");
    // Nothing is at this path yet, so the first sync() makes a regular file and the store has no
    // reason to refuse the path until the file is swapped below.
    auto defaults = UserDefaults::makeFile(file);
    defaults->setValue("pref_fontName", QString("Futura"));
    defaults->sync();
    fs::remove(file);
    fs::create_symlink(pipe, file);
    // Started after the swap, so the count covers only the second change. It is also destroyed
    // before the store, whose final write therefore falls outside it.
    WarningCapture warnings;
    defaults->setValue("pref_fontName", QString("Gill Sans"));
    defaults->sync();
    EXPECT_EQ(typeAt(file), fs::file_type::symlink);
    EXPECT_EQ(typeAt(pipe), fs::file_type::fifo);
    EXPECT_EQ(warnings.lines().size(), 1u);
}

TEST(UserDefaults, ASettingsFileFarLargerThanSettingsGrowIsSetAsideUnread)
{
    velmora::test::TempDir dir;
    const fs::path file = dir.file("Velmora.ini");
    velmora::test::writeFile(file, "[General]\npref_fontName=Junk\n");
    // One byte past the limit is the smallest size that must be refused. The text at the front
    // stays valid settings, so a store that read the file would find pref_fontName.
    fs::resize_file(file, UserDefaults::maximumFileBytes + 1); // sparse: costs no disk
    {
        WarningCapture warnings;
        auto defaults = UserDefaults::makeFile(file);
        EXPECT_FALSE(defaults->contains("pref_fontName"));
        EXPECT_EQ(warnings.lines().size(), 1u);
        defaults->setValue("pref_fontName", QString("Futura"));
    }
    EXPECT_EQ(fs::file_size(dir.file("Velmora.ini.too-large")), UserDefaults::maximumFileBytes + 1);
    // The oversized content must not have been carried into the new file, which holds a single
    // short setting.
    EXPECT_LT(fs::file_size(file), 1000u);
    EXPECT_EQ(UserDefaults::makeFile(file)->stringValue("pref_fontName"), QString("Futura"));
}

namespace {

// The identity of the file at `path` as last written: a replace gives it a new inode, a write in place a new time.
std::pair<ino_t, std::int64_t> writtenStamp(const fs::path& path)
{
    struct stat info {};
    // A missing file gives zeros, so two failed calls would look like an unchanged file. The
    // caller rules that out by checking the inode.
    if (::stat(path.c_str(), &info) != 0)
        return {0, 0};
    // Joins seconds and nanoseconds into one count: 5 s and 20,000,000 ns give 5,020,000,000. The
    // cast comes before the multiplication so that it is done in 64 bits.
    return {info.st_ino, std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Points the temporary folder, where a store keeps its working copy, at `folder` while it exists.
class TemporaryFolderAt {
public:
    // qgetenv gives an empty array both for an unset variable and for an empty one, so had_
    // records which it was. Both are read before the body overwrites the variable.
    explicit TemporaryFolderAt(const fs::path& folder) : previous_(qgetenv("TMPDIR")), had_(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", QByteArray(folder.c_str()));
    }
    ~TemporaryFolderAt()
    {
        if (had_)
            qputenv("TMPDIR", previous_);
        else
            qunsetenv("TMPDIR");
    }

private:
    QByteArray previous_;
    bool had_;
};

// The one settings file under `folder`, at any depth.
fs::path onlySettingsFileUnder(const fs::path& folder)
{
    fs::path found;
    // The last match wins and no match leaves an empty path, so the answer is definite only while
    // the folder holds a single such file.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".ini")
            found = entry.path();
    return found;
}

} // namespace

// A value stored again as it stands, or the removal of a key that is not there, saves nothing: neither the working
// copy nor the user's file is written. Every change is saved and reads back after a reopen.
TEST(UserDefaults, OnlyAChangeIsSavedAndEveryChangeReadsBackAfterAReopen)
{
    velmora::test::TempDir dir;
    const fs::path scratch = dir.file("scratch");
    fs::create_directory(scratch);
    // Made after `dir`, so the test's own folder is not placed inside scratch, and destroyed
    // before it, so TMPDIR is restored first. The user's files lie beside scratch, not in it, and
    // cannot be mistaken for the working copy.
    const TemporaryFolderAt temporary(scratch);
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> change;
        // Whether the working copy and the user's file must both show a new stamp; otherwise both
        // must keep the old one.
        bool saved;
        const char* key;
        QVariant readBack; // invalid: absent
    };
    // Flags and numbers are expected back as text, since an INI file holds text: true reads as
    // "true" and 80.0 as "80".
    const Case cases[] = {
        {"the same flag", [](UserDefaults& d) { d.setValue("inspectorVisible", true); }, false, "inspectorVisible", "true"},
        {"the same text", [](UserDefaults& d) { d.setValue("pref_fontName", QString("Futura")); }, false,
         "pref_fontName", "Futura"},
        {"the same number", [](UserDefaults& d) { d.setValue("pref_counterFontSize", 80.0); }, false,
         "pref_counterFontSize", "80"},
        {"the same bytes", [](UserDefaults& d) { d.setValue("recentMIDIFilesBookmarks", QByteArray("[1,2]")); },
         false, "recentMIDIFilesBookmarks", QByteArray("[1,2]")},
        {"a key not there removed", [](UserDefaults& d) { d.remove("pref_missing"); }, false, "pref_missing", {}},
        {"a changed flag", [](UserDefaults& d) { d.setValue("inspectorVisible", false); }, true, "inspectorVisible",
         "false"},
        {"a changed number", [](UserDefaults& d) { d.setValue("pref_counterFontSize", 81.0); }, true,
         "pref_counterFontSize", "81"},
        {"a key removed", [](UserDefaults& d) { d.remove("pref_fontName"); }, true, "pref_fontName", {}},
        {"a group removed", [](UserDefaults& d) { d.remove("palette"); }, true, "palette/first", {}},
        {"a new key", [](UserDefaults& d) { d.setValue("pref_clickVolume", 0.5); }, true, "pref_clickVolume", "0.5"},
    };
    int copies = 0;
    // Each case gets its own file, starting with Velmora-1.ini, so no case sees the changes of
    // another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.file("Velmora-" + std::to_string(++copies) + ".ini");
        {
            auto defaults = UserDefaults::makeFile(file);
            defaults->setValue("inspectorVisible", true);
            defaults->setValue("pref_fontName", QString("Futura"));
            defaults->setValue("pref_counterFontSize", 80.0);
            defaults->setValue("recentMIDIFilesBookmarks", QByteArray("[1,2]"));
            defaults->setValue("palette/first", 1);
            // The starting values must be on disk before the stamps are taken, or their pending
            // write would count as the effect of the change.
            defaults->sync();
            const fs::path working = onlySettingsFileUnder(scratch);
            ASSERT_FALSE(working.empty());
            const auto workingBefore = writtenStamp(working);
            const auto fileBefore = writtenStamp(file);
            // An inode of 0 means the file could not be examined, and a later "unchanged" would
            // then prove nothing.
            ASSERT_NE(fileBefore.first, 0u);
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // past the file system's clock tick
            c.change(*defaults);
            defaults->sync();
            // Comparing the outcome with c.saved checks both directions: "the same flag" must
            // leave the stamp alone, "a changed flag" must alter it.
            EXPECT_EQ(writtenStamp(working) != workingBefore, c.saved);
            EXPECT_EQ(writtenStamp(file) != fileBefore, c.saved);
        }
        const auto again = UserDefaults::makeFile(file);
        EXPECT_EQ(again->value(c.key), c.readBack);
        // Removing "palette" must take "palette/first" with it, and no other case may touch it.
        // The std::string makes this a comparison of text; two char pointers would compare
        // addresses.
        EXPECT_EQ(again->contains("palette/first"), std::string(c.name) != "a group removed");
    }
}
