// Saving the open cue project or show, and opening a project from disk.

#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/FileTypes.h"
#include "Platform/FileWrapper.h"
#include "Platform/MainQueue.h"
#include "Platform/UserInteraction.h"
#include "Project/DocumentPanels.h"
#include "Project/ProjectFileNames.h"
#include "Project/TemporaryMIDICopy.h"
#include "Project/VelmoraDocument.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/Log.h"

#include <QPointer>

#include <cerrno>
#include <exception>
#include <sys/stat.h>
#include <system_error>

namespace {

std::string description(const std::exception& error) { return error.what(); }

// Whether the package at `url` is a show's: "show.json" is in it. Another process saving the show in place on
// a drive that cannot exchange two names leaves that file missing for a moment; a package holding neither it
// nor a cue project's record is looked at again once such a save has ended, so a show being saved is never
// read as a cue project.
bool holdsShow(const std::filesystem::path& url)
{
    std::error_code error;
    for (int attempt = 0;; ++attempt) {
        if (std::filesystem::exists(url / "show.json", error))
            return true;
        if (attempt == 3 || !std::filesystem::is_directory(url, error)
            || std::filesystem::exists(url / VelmoraDocument::projectMemberName, error))
            return false;
        // The save may have ended before it was seen under way: the next look finds the file if so.
        FileSystem::waitForSaveOf(url / "show.json");
    }
}

// Remembers where the project now is, for Save and autosave. A place that cannot be remembered is
// said at once: otherwise every Save would ask again and autosave would stop without a word.
void rememberProjectLocation(AppState& app, const std::filesystem::path& url)
{
    if (const auto bookmark = Bookmark::make(url)) {
        app.currentProjectBookmarkData = bookmark->toStdString();
        return;
    }
    app.currentProjectBookmarkData.reset();
    app.setSaveError("Autosave is off for this project: its location " + Error::quotedName(url)
                     + " could not be remembered. Use Save As to save it in another folder.");
}

// A project that could not be read, told of the file the user chose and in our words: a record that does
// not decode is a damaged project, never the JSON library's text.
std::string readFailure(const std::filesystem::path& url, const std::exception& failure)
{
    const std::string shown = Error::quotedName(url);
    const auto* error = dynamic_cast<const Error*>(&failure);
    const bool damaged = error ? error->domain() == Error::Domain::file && error->code() == Error::FileCode::readCorruptFile
                               : !dynamic_cast<const ProjectCompatibilityError*>(&failure);
    if (damaged)
        return "The project " + shown + " could not be opened because it is damaged or not in the right format. "
               "Choose another copy of the project, then try again.";
    const std::string message = failure.what();
    if (message.find(shown) != std::string::npos)
        return message;
    return "The project " + shown + " could not be opened. " + message;
}

// Puts a save cut off on a drive that cannot exchange two names right before the package is read.
// What this computer may not settle on its own (a save cut off on another computer, or in a copy of
// the app it cannot judge) is told, and its newest complete copy is put back only when the user
// says so. False when opening stops here (the reason, if any, is in loadError).
bool restoreCutOffSave(AppState& app, const std::filesystem::path& url)
{
    using Left = FileSystem::Restoration::Left;
    const FileSystem::Restoration found = FileSystem::restoreInterruptedSave(url);
    if (found.found || found.left == Left::nothing)
        return true; // the read that follows says what it finds
    const std::string shown = Error::quotedName(url);
    const std::string writer = found.byAnotherComputer ? "another computer" : "another copy of Velmora";
    if (found.left == Left::beingSaved || found.writerHoldsLock) {
        app.setLoadError("The project " + shown + " is being saved by " + writer
                         + ". Wait for that save to finish, then open the project again.");
        return false;
    }
    UserInteraction::Alert alert;
    alert.title = "Put Back the Last Complete Copy of " + shown + "?";
    alert.message = "The last save of this project by " + writer
                    + " was interrupted, so nothing is under its name. The newest complete copy that save left "
                      "can be put back under the name; the other copy it left stays hidden beside it.";
    alert.buttons = {"Cancel", "Put Back"};
    alert.style = UserInteraction::AlertStyle::warning;
    if (UserInteraction::current().runAlert(alert) != 1)
        return false;
    try {
        FileSystem::putBackCutOffSave(url);
    } catch (const std::exception& failure) {
        app.setLoadError("The last complete copy of the project " + shown + " could not be put back. "
                         + description(failure));
        return false;
    }
    return true;
}

// The start of Save and Save As: something to save, editors committed, the last message cleared.
bool beginSaveCommand(AppState& app)
{
    if (!app.midiFileURL() && !app.show())
        return false;
    if (!DocumentEditing::requestCommit())
        return false;
    app.setSaveError(std::nullopt);
    return true;
}

} // namespace

bool AppState::writeProject(const Path& url, bool reportErrors)
{
    if (show()) {
        if (!writeShow(url, reportErrors))
            return false;
        recordRecoveryVersion(ProjectRecoveryReason::saved, std::nullopt);
        return true;
    }

    VelmoraProject project(*this);
    const ParserRef parser = midiParser();
    if (!parser) {
        if (reportErrors)
            setSaveError("The project could not be saved because no MIDI file is open.");
        return false;
    }
    try {
        const VelmoraDocument document(std::move(project), parser->sourceData());
        document.buildFileWrapper().write(url);
    } catch (const std::exception& error) {
        // The old package, the changed flag and the location stay as they were.
        qCCritical(Log::project(), "Failed to save project document package: %s", description(error).c_str());
        if (reportErrors)
            setSaveError("The project could not be saved. " + description(error));
        return false;
    }
    // Custom package icons have no counterpart on Linux desktops; the package is left as it is.
    setHasUnsavedChanges(false);
    setAutosaveNeedsAttention(false);
    setSaveError(std::nullopt);
    addRecentProject(url);
    savePreferences();
    recordRecoveryVersion(ProjectRecoveryReason::saved, std::nullopt);
    return true;
}

bool AppState::saveProjectToCurrentURL(bool reportErrors)
{
    if (!currentProjectBookmarkData)
        return false;
    const QByteArray bookmark = QByteArray::fromStdString(*currentProjectBookmarkData);
    // A stale bookmark still names the place the project was saved to: it is used as it is.
    const auto resolved = Bookmark::resolve(bookmark);
    if (!resolved) {
        if (reportErrors) {
            const auto stored = Bookmark::storedPath(bookmark);
            const Error error = Error::noSuchFile(stored ? *stored : Path("project"));
            setSaveError("The saved project location is no longer available. " + error.message());
        }
        return false;
    }
    const Path url = resolved->path;
    Bookmark::ScopedAccess access(url);
    return writeProject(url, reportErrors);
}

std::optional<AppState::Path> AppState::documentFolder() const
{
    if (currentProjectBookmarkData)
        if (const auto stored = Bookmark::storedPath(QByteArray::fromStdString(*currentProjectBookmarkData)))
            return stored->parent_path();
    if (showPackageURL)
        return showPackageURL->parent_path();
    // An opened project reads a copy of its MIDI file; without a project the file is the cue's own.
    if (midiFileURL() && !show())
        return midiFileURL()->parent_path();
    return std::nullopt;
}

bool AppState::saveProject()
{
    if (!beginSaveCommand(*this))
        return false;
    if (saveProjectToCurrentURL(true))
        return true;
    if (!currentProjectBookmarkData)
        return saveAsProject();
    return false;
}

bool AppState::saveAsProject()
{
    if (!beginSaveCommand(*this))
        return false;

    std::string base = "Untitled";
    if (show())
        base = show()->name;
    else if (midiFileURL())
        base = ProjectFileNames::shownMIDIFileName(*midiFileURL(), cueName());
    UserInteraction::SavePanel panel;
    panel.suggestedName = ProjectFileNames::suggestedProjectName(base);
    // Only packages are written, so the panel names the package extension alone.
    panel.fileExtensions = {"velmoraproj"};
    panel.packageExtensions = {"velmoraproj"};
    const auto chosen = UserInteraction::current().runSavePanel(panel);
    if (!chosen || chosen->empty())
        return false;

    Bookmark::ScopedAccess access(*chosen);
    if (!writeProject(*chosen, true))
        return false;
    rememberProjectLocation(*this, *chosen);
    recordRecoveryVersion(ProjectRecoveryReason::saved, std::nullopt);
    return true;
}

bool AppState::openProject(const Path& url)
{
    if (!confirmReplacingCurrentProject())
        return false;
    isOpeningProject = true;
    struct OpeningFlag {
        bool& flag;
        ~OpeningFlag() { flag = false; }
    } opening{isOpeningProject};
    Bookmark::ScopedAccess access(url);
    // A save cut off on a drive that cannot exchange two names may have left the package under a
    // hidden name beside its own: it is put back before anything reads.
    if (!restoreCutOffSave(*this, url))
        return false;

    std::error_code error;
    if (holdsShow(url)) {
        const bool opened = readShow(url);
        if (opened)
            recordRecoveryVersion(ProjectRecoveryReason::opened, std::nullopt);
        return opened;
    }

    if (FileTypes::conforms(url, FileTypes::Kind::midi) && !std::filesystem::is_directory(url, error)) {
        setLoadError("The file " + Error::quotedName(url) + " is a MIDI file, not a Velmora project. To open it as a "
                     "cue, choose Import MIDI Files\u2026 in the File menu or drop it on the window.");
        return false;
    }
    std::optional<VelmoraDocument> document;
    try {
        // Another process saving the package in place on a drive that cannot exchange two names
        // moves it aside for a moment: it is read again once that save has ended.
        document.emplace(FileSystem::readBesideSaves(url, [&] {
            FileSystem::restoreInterruptedSave(url);
            return VelmoraDocument(FileWrapper::read(url, VelmoraDocument::maximumProjectBytes));
        }));
    } catch (const std::exception& failure) {
        setLoadError(readFailure(url, failure));
        return false;
    }
    VelmoraProject& project = document->project;
    if (!document->midiData && !project.midiFileBookmarkData && !project.midiFilePath) {
        setLoadError("This project does not contain a MIDI file. Ask the sender to save it again from Velmora 1.1.");
        return false;
    }
    if (document->midiData) {
        std::shared_ptr<TemporaryMIDICopy> copy;
        Path loaded;
        try {
            copy = TemporaryMIDICopy::write(*document->midiData, project.cueName);
            loaded = copy->file();
        } catch (const std::exception& failure) {
            // Where the temporary folder takes no copy, the package's own MIDI file is loaded where it is.
            const Path member = url / VelmoraDocument::midiMemberName;
            struct stat info {};
            if (::lstat(member.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                setLoadError(readFailure(url, failure));
                return false;
            }
            qCWarning(Log::project(), "Opening the project's MIDI file in place: %s", failure.what());
            loaded = member;
        }
        if (!loadMIDI(loaded, false, url))
            return false; // the copy that did not load goes with it
        temporaryMIDICopy = std::move(copy);
        // Applying the record keeps the copy just loaded rather than the file it once named.
        project.midiFilePath.reset();
        project.midiFileBookmarkData.reset();
    }
    if (!project.apply(*this)) {
        if (!loadError())
            setLoadError("The MIDI file referenced by this project could not be opened.");
        return false;
    }

    setHasUnsavedChanges(false);
    setAutosaveNeedsAttention(false);
    rememberProjectLocation(*this, url);
    addRecentProject(url);
    recordRecoveryVersion(ProjectRecoveryReason::opened, std::nullopt);
    MainQueue::async([] { ensureMainWindowVisible(); });
    return true;
}

void AppState::openProject()
{
    UserInteraction::OpenPanel panel;
    panel.fileExtensions = {"velmoraproj", "json"};
    panel.packageExtensions = {"velmoraproj"};
    DocumentPanels::runOpenPanel(*this, std::move(panel), [](AppState& app, const std::vector<Path>& chosen) {
        app.openProject(chosen.front());
    });
}

namespace DocumentPanels {

void runOpenPanel(AppState& app, UserInteraction::OpenPanel panel,
                  std::function<void(AppState&, const std::vector<std::filesystem::path>&)> chosen)
{
    QWidget* window = AppState::ensureMainWindowVisible();
    auto run = [panel = std::move(panel), chosen = std::move(chosen)](AppState& state) {
        const auto files = UserInteraction::current().runOpenPanel(panel);
        if (!files.empty())
            chosen(state, files);
    };
    if (window) {
        MainQueue::deliver(QPointer<AppState>(&app), std::move(run));
        return;
    }
    run(app);
}

} // namespace DocumentPanels
