// The remembered preferences of the state: written to the user's defaults and read back.

#include "CueModel/PaletteColor.h"
#include "CueModel/StoredFormat.h"
#include "Platform/UserDefaults.h"
#include "State/AppState.h"

namespace {

// A recent list as stored: the JSON array of its entries, newest first; throws when it cannot be encoded.
QByteArray encodeRecentList(const std::vector<AppState::RecentFileEntry>& entries)
{
    return QByteArray::fromStdString(StoredFormat::dump(StoredFormat::encode(entries)));
}

// A stored recent list; nothing when the bytes are not such a list.
std::optional<std::vector<AppState::RecentFileEntry>> decodeRecentList(const QByteArray& bytes)
{
    try {
        return StoredFormat::decode<std::vector<AppState::RecentFileEntry>>(StoredFormat::parse(bytes.toStdString()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

void AppState::savePreferences()
{
    if (!usesUserEnvironment)
        return;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setValue("pref_autosaveEnabled", autosaveEnabled());
    // A list that cannot be encoded keeps the value stored before.
    for (const auto& [key, list] : {std::pair{"recentMIDIFilesBookmarks", &recentMIDIFiles()},
                                    std::pair{"recentProjectFilesBookmarks", &recentProjectFiles()}}) {
        try {
            defaults.setValue(key, encodeRecentList(*list));
        } catch (const std::exception&) {
        }
    }
    defaults.sync();
}

void AppState::restorePreferencesFromUserDefaults()
{
    // A state outside the user's environment never reads the user's defaults.
    if (!usesUserEnvironment)
        return;
    isRestoringPreferences = true;
    const UserDefaults& defaults = UserDefaults::standard();
    const QVariant palette = defaults.value("savedStreamerPaletteV3");
    if (palette.isValid()) {
        auto decoded = decodePalette(palette.toByteArray().toStdString());
        if (decoded && !decoded->empty())
            setColorPalette(std::move(*decoded));
    }
    const QVariant autosave = defaults.value("pref_autosaveEnabled");
    if (autosave.isValid())
        setAutosaveEnabled(autosave.toBool());
    // A list that is missing or does not read leaves the one in use.
    if (auto list = decodeRecentList(defaults.value("recentMIDIFilesBookmarks").toByteArray()))
        setRecentMIDIFiles(std::move(*list));
    if (auto list = decodeRecentList(defaults.value("recentProjectFilesBookmarks").toByteArray()))
        setRecentProjectFiles(std::move(*list));
    isRestoringPreferences = false;
}
