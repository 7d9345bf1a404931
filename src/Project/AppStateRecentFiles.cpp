// The recent-file lists of the state.

#include "Platform/Bookmark.h"
#include "State/AppState.h"

#include <algorithm>

namespace {

constexpr std::size_t maximumRecentFiles = 10;

// Puts `url` at the front of `list`, without other entries of the same file; false when no bookmark can be made.
bool addRecent(std::vector<AppState::RecentFileEntry>& list, const std::filesystem::path& url)
{
    const QString path = QString::fromStdString(url.string());
    const auto bookmark = Bookmark::make(path);
    if (!bookmark)
        return false;
    AppState::RecentFileEntry entry;
    entry.displayName = url.filename().string();
    entry.bookmarkData = bookmark->toStdString();
    entry.lastOpenedDate = StoredFormat::now();

    std::erase_if(list, [&](const AppState::RecentFileEntry& existing) {
        if (auto resolved = Bookmark::resolve(QByteArray::fromStdString(existing.bookmarkData)))
            return resolved->path == path;
        return existing.displayName == entry.displayName && existing.bookmarkData == entry.bookmarkData;
    });
    list.insert(list.begin(), std::move(entry));
    if (list.size() > maximumRecentFiles)
        list.resize(maximumRecentFiles);
    return true;
}

} // namespace

void AppState::addRecentMIDI(const Path& url)
{
    auto list = recentMIDIFiles();
    if (addRecent(list, url))
        setRecentMIDIFiles(std::move(list));
}

void AppState::addRecentProject(const Path& url)
{
    auto list = recentProjectFiles();
    if (addRecent(list, url))
        setRecentProjectFiles(std::move(list));
}
