// The remembered preferences of the state: written to the user's defaults.

#include "CueModel/StoredFormat.h"
#include "Platform/UserDefaults.h"
#include "State/AppState.h"

namespace {

// A recent list as stored: a JSON array of {displayName, bookmarkData (Base64), lastOpenedDate}.
QByteArray encodeRecentList(const std::vector<AppState::RecentFileEntry>& entries)
{
    Json list = Json::array();
    for (const auto& entry : entries) {
        Json item = Json::object();
        item["displayName"] = entry.displayName;
        item["bookmarkData"] = StoredFormat::base64Encode(entry.bookmarkData);
        item["lastOpenedDate"] = entry.lastOpenedDate;
        list.push_back(std::move(item));
    }
    return QByteArray::fromStdString(StoredFormat::dump(list));
}

} // namespace

void AppState::savePreferences()
{
    if (!usesUserEnvironment)
        return;
    const auto defaults = UserDefaults::makeStandard();
    defaults->setValue("pref_autosaveEnabled", autosaveEnabled());
    // A list that cannot be encoded keeps the value stored before.
    for (const auto& [key, list] : {std::pair{"recentMIDIFilesBookmarks", &recentMIDIFiles()},
                                    std::pair{"recentProjectFilesBookmarks", &recentProjectFiles()}}) {
        try {
            defaults->setValue(key, encodeRecentList(*list));
        } catch (const std::exception&) {
        }
    }
    defaults->sync();
}
