// What the recovery sheet lists, when it opens, and the commands behind its buttons.

#include "Platform/Bookmark.h"
#include "Platform/UserInteraction.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace {

// The store's listing goes into the sheet, and with it the store's warning (or none, which clears
// an earlier message).
void publishListing(AppState& state, std::vector<ProjectRecoveryVersion> listed)
{
    if (state.recoveryEntries() != listed)
        state.setRecoveryEntries(std::move(listed));
    const std::optional<std::string> warning = state.recoveryStore->unreadableHistoryWarning();
    if (state.recoveryError() != warning)
        state.setRecoveryError(warning);
}

// Another dialog has the user's attention: an application-modal window, or a sheet that is the
// active window.
bool anotherDialogIsUp()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    if (QApplication::activeModalWidget())
        return true;
    const QWidget* key = QApplication::activeWindow();
    return key && key->parentWidget() && qobject_cast<const QDialog*>(key);
}

void clearEarlierVersions(AppState& state)
{
    if (state.recoveryEarlierDocument())
        state.setRecoveryEarlierDocument(std::nullopt);
    if (state.recoveryFailedVersion())
        state.setRecoveryFailedVersion(std::nullopt);
    if (!state.recoveryEarlierVersions().empty())
        state.setRecoveryEarlierVersions({});
}

} // namespace

bool AppState::canPresentRecoveryNotice() const
{
    return hasRecoveryDocument() && recoveryCaptureAllowed(std::nullopt) && !recoveryBrowser() && !showAppSettings() &&
           !showOverlapReview() && !pendingMIDIUpdate() && !eventImport();
}

void AppState::presentRecoveryIfNeeded()
{
    if (recoveryStartupPresented || !recoveryCaptureAllowed(std::nullopt) || recoveryBrowser())
        return;
    if (anotherDialogIsUp())
        return;
    if (exportSheetPresented() || showAppSettings() || showOverlapReview() || pendingMIDIUpdate() || eventImport())
        return;
    startProjectRecovery();
    if (!recoveryStore)
        return;
    std::vector<ProjectRecoveryVersion> pending;
    try {
        pending = recoveryStore->pendingRecoveries();
    } catch (const std::exception& error) {
        // Start-up goes on without the offer (the history may be held by another copy of the app, for
        // any time): the user is told once, and the menu command lists the projects later.
        recoveryStartupPresented = true;
        setRecoveryError("Recovery projects could not be read. " + std::string(error.what()));
        if (!recoveryNotice())
            setRecoveryNotice("Save the project to protect your changes. " + std::string(error.what()));
        return;
    }
    recoveryStartupPresented = true;
    if (pending.empty() && !recoveryStore->unreadableHistoryWarning())
        return;
    publishListing(*this, std::move(pending));
    setRecoveryBrowser(ProjectRecoveryBrowser::abandoned);
}

void AppState::showRecoverableProjects()
{
    if (!recoveryCaptureAllowed(std::nullopt))
        return;
    if (!DocumentEditing::requestCommit())
        return;
    startProjectRecovery();
    if (recoveryBrowser() != ProjectRecoveryBrowser::abandoned)
        setRecoveryBrowser(ProjectRecoveryBrowser::abandoned);
    clearEarlierVersions(*this);
    if (!recoveryStore)
        return;
    try {
        publishListing(*this, recoveryStore->pendingRecoveries());
    } catch (const std::exception& error) {
        setRecoveryError("Recovery projects could not be read. " + std::string(error.what()));
    }
}

void AppState::showProjectVersions()
{
    if (!recoveryCaptureAllowed(std::nullopt) || !hasRecoveryDocument())
        return;
    if (!DocumentEditing::requestCommit())
        return;
    startProjectRecovery();
    if (recoveryBrowser() != ProjectRecoveryBrowser::history)
        setRecoveryBrowser(ProjectRecoveryBrowser::history);
    clearEarlierVersions(*this);
    if (!recoveryStore)
        return;
    // The saved file's other histories belong to the document too; access to it is not needed.
    const std::optional<Path> source = Bookmark::resolvedPath(currentProjectBookmarkData);
    try {
        publishListing(*this, recoveryStore->versions(documentGeneration, source));
    } catch (const std::exception& error) {
        setRecoveryError("Project history could not be read. " + std::string(error.what()));
    }
}

void AppState::showEarlierRecoveryVersions()
{
    if (!recoveryCaptureAllowed(std::nullopt) || recoveryBrowser() != ProjectRecoveryBrowser::abandoned ||
        !recoveryFailedVersion() || recoveryEarlierVersions().empty())
        return;
    // Further failures among the earlier versions keep naming the project that failed first.
    if (!recoveryEarlierDocument())
        setRecoveryEarlierDocument(recoveryFailedVersion());
    setRecoveryEntries(recoveryEarlierVersions());
    setRecoveryFailedVersion(std::nullopt);
    setRecoveryEarlierVersions({});
    if (recoveryError())
        setRecoveryError(std::nullopt);
}

void AppState::discardRecoveryVersion(const ProjectRecoveryVersion& version)
{
    if (!recoveryCaptureAllowed(std::nullopt) || recoveryBrowser() != ProjectRecoveryBrowser::abandoned)
        return;
    UserInteraction::Alert alert;
    alert.title = "Discard Recovery for \u201c" + version.title + "\u201d?";
    alert.message = "The saved project will not change.";
    alert.buttons = {"Cancel", "Discard Recovery"};
    alert.style = UserInteraction::AlertStyle::warning;
    if (UserInteraction::current().runAlert(alert) != 1)
        return;
    if (recoveryStore) {
        try {
            recoveryStore->discardRecovery(version);
        } catch (const std::exception& error) {
            setRecoveryError("The recovery could not be discarded. " + std::string(error.what()));
            return;
        }
    }
    modifyRecoveryEntries([&](std::vector<ProjectRecoveryVersion>& entries) {
        std::erase_if(entries, [&](const ProjectRecoveryVersion& entry) { return entry.id == version.id; });
    });
}
