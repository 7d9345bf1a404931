// The recent-file lists of the state: adding, merging and reopening entries.

#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Project/ProjectFileNames.h"
#include "Project/ProjectLimits.h"
#include "Project/TemporaryMIDICopy.h"
#include "State/AppState.h"


#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

using Entry = AppState::RecentFileEntry;

constexpr std::size_t maximumRecentFiles = ProjectLimits::maximumRecentFiles;

// Puts `url` at the front of `list`, without other entries of the same file; false when no bookmark can be made.
bool addRecent(std::vector<Entry>& list, const std::filesystem::path& url)
{
    const auto bookmark = Bookmark::make(url);
    if (!bookmark)
        return false;
    // The bookmark keeps the path's exact bytes; the name shown passes through QString, so a file
    // name that is not valid UTF-8 still stores as JSON text.
    const std::filesystem::path path = Bookmark::storedPath(*bookmark).value_or(url);
    Entry entry;
    entry.displayName = QString::fromStdString(path.filename().string()).toStdString();
    entry.bookmarkData = bookmark->toStdString();
    entry.lastOpenedDate = StoredFormat::now();

    // Same file means the same path text, so a link and its target stay two entries.
    std::erase_if(list, [&](const Entry& existing) {
        if (auto resolved = Bookmark::resolve(QByteArray::fromStdString(existing.bookmarkData)))
            return resolved->path == path;
        return existing.displayName == entry.displayName && existing.bookmarkData == entry.bookmarkData;
    });
    list.insert(list.begin(), std::move(entry));
    if (list.size() > maximumRecentFiles)
        list.resize(maximumRecentFiles);
    return true;
}

// Where a recent entry's file is now, or why it cannot be reached.
struct Resolution {
    std::optional<std::filesystem::path> path;
    std::string error;
    // The file is gone from a folder that is still there (moved, renamed or deleted): the entry can
    // never open again. A folder that cannot be reached (an unplugged drive) may come back.
    bool isStale = false;
};

Resolution resolveEntry(const Entry& entry)
{
    const QByteArray bytes = QByteArray::fromStdString(entry.bookmarkData);
    const auto stored = Bookmark::storedPath(bytes);
    // A save cut off between its two renames is put back before the file is looked for; one that
    // only the user may put back (or one still under way) is left to opening, which tells of it.
    if (stored) {
        const FileSystem::Restoration found = FileSystem::restoreInterruptedSave(*stored);
        if (!found.found && found.left != FileSystem::Restoration::Left::nothing)
            return {*stored, {}, false};
    }
    if (const auto resolved = Bookmark::resolve(bytes))
        return {resolved->path, {}, resolved->isStale};
    // Bytes made on another computer name no path we can look for.
    if (!stored)
        return {std::nullopt, Error::noSuchFile(entry.displayName).message(), false};
    const std::filesystem::path path = *stored;
    std::error_code error;
    const bool fileMissing = std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found;
    const bool folderThere = std::filesystem::is_directory(path.parent_path(), error);
    return {std::nullopt, Error::noSuchFile(path).message(), fileMissing && folderThere};
}

// Opens the entry with `open`; on failure shows why and drops the entry when it can never open again.
void openRecent(AppState& app, const Entry& entry, AppState::RecentFileKind kind,
                const std::function<void(const std::filesystem::path&)>& open)
{
    const Resolution resolution = resolveEntry(entry);
    if (resolution.path) {
        // Opening adds the file to the front again with a fresh bookmark; the old one is not patched here.
        open(*resolution.path);
        return;
    }
    app.setLoadError(resolution.error);
    if (!resolution.isStale)
        return;
    const std::string id = entry.id();
    const auto drop = [&id](std::vector<Entry>& list) {
        std::erase_if(list, [&id](const Entry& existing) { return existing.id() == id; });
    };
    if (kind == AppState::RecentFileKind::midi)
        app.modifyRecentMIDIFiles(drop);
    else
        app.modifyRecentProjectFiles(drop);
    app.savePreferences();
}

} // namespace

void AppState::addRecentMIDI(const Path& url)
{
    // The private copy of a project's MIDI file is gone once the project closes, and the package's own
    // file is the project's, not the user's: never a recent file.
    if (TemporaryMIDICopy::isTemporaryCopy(url) || ProjectFileNames::isPackageMIDIFile(url))
        return;
    auto list = recentMIDIFiles();
    if (!addRecent(list, url))
        return;
    setRecentMIDIFiles(std::move(list));
    savePreferences();
}

void AppState::addRecentProject(const Path& url)
{
    auto list = recentProjectFiles();
    if (!addRecent(list, url))
        return;
    setRecentProjectFiles(std::move(list));
    savePreferences();
}

std::vector<AppState::MergedRecentEntry> AppState::mergedRecentFiles() const
{
    std::vector<MergedRecentEntry> merged;
    merged.reserve(recentMIDIFiles().size() + recentProjectFiles().size());
    for (const auto& entry : recentMIDIFiles())
        merged.push_back({entry, RecentFileKind::midi});
    for (const auto& entry : recentProjectFiles())
        merged.push_back({entry, RecentFileKind::project});
    std::stable_sort(merged.begin(), merged.end(), [](const MergedRecentEntry& a, const MergedRecentEntry& b) {
        return a.entry.lastOpenedDate > b.entry.lastOpenedDate;
    });
    return merged;
}

void AppState::loadRecentMIDI(const RecentFileEntry& entry)
{
    openRecent(*this, entry, RecentFileKind::midi, [this](const Path& url) { loadMIDI(url, true); });
}

void AppState::openRecentProject(const RecentFileEntry& entry)
{
    openRecent(*this, entry, RecentFileKind::project, [this](const Path& url) { openProject(url); });
}
