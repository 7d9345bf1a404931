/*
 * Sorts incoming URLs into projects and commands, runs them against the open document's state, and
 * decides whether the app may quit. Arguments become URLs first, either directly or after a trip
 * through text lines from a second launch, and then enter through openURLs(). Projects that come
 * before setAppState() wait in a list that it empties. The state is held weakly, so code that runs
 * later or after a dialog looks it up again before using it.
 */
#include "Shell/AppDelegate.h"

#include "Platform/MainQueue.h"
#include "Platform/OutsidePath.h"
#include "Platform/UserInteraction.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Workspace/ContentView.h"
#include "Workspace/StreamerColorKeys.h"

#include <QFileInfo>
#include <QUrlQuery>

namespace {

bool isProjectURL(const QUrl& url)
{
    // Only the last extension of the URL's path counts, in any letter case:
    // "/a/Show.v2.VELMORAPROJ" is a project, and a query after the path changes nothing.
    return QFileInfo(url.path()).suffix().toLower() == QLatin1String(AppDelegate::projectExtension);
}

bool isCommandURL(const QUrl& url)
{
    return url.scheme().toLower() == QLatin1String(AppDelegate::commandScheme);
}

// The verbs an outside command may name; any other host does nothing.
bool isKnownCommand(const QString& command)
{
    static const QStringList verbs{"play",         "stop",        "returntostart", "stepback", "stepforward",
                                   "addstreamer", "toggleclick", "togglesnap",    "save"};
    return verbs.contains(command);
}

} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppState* AppDelegate::appState() const
{
    return appState_.data();
}

void AppDelegate::setAppState(AppState* state)
{
    appState_ = state;
    if (appState_ && !pendingProjectURLs_.empty()) {
        std::vector<QUrl> pending;
        // The list is emptied by the swap before anything opens, so a later hand-over cannot open
        // the same projects twice.
        pending.swap(pendingProjectURLs_);
        openProjects(std::move(pending));
    }
}

void AppDelegate::openProjects(std::vector<QUrl> urls)
{
    // The list moves into the queued call, which holds this object only weakly, so the request
    // does not keep the delegate alive.
    MainQueue::deliver(QPointer<AppDelegate>(this), [urls = std::move(urls)](AppDelegate& delegate) {
        for (const QUrl& url : urls) {
            // Looked up again for each URL, since the state may have gone away while the previous
            // project was opening; the remaining URLs are then dropped.
            AppState* state = delegate.appState();
            if (!state)
                return;
            // A project that cannot be opened reports itself; the next one is still tried.
            if (const auto path = OutsidePath::fromURL(url))
                state->openProject(*path);
            else
                state->setLoadError("\u201C" + url.fileName().toStdString() +
                                    "\u201D is not a file on this computer. Copy it to this computer, then open it.");
        }
    });
}

void AppDelegate::openURLs(const std::vector<QUrl>& urls)
{
    std::vector<QUrl> projects;
    std::vector<QUrl> commands;
    for (const QUrl& url : urls) {
        if (isProjectURL(url))
            projects.push_back(url);
        if (isCommandURL(url))
            commands.push_back(url);
    }
    if (!projects.empty()) {
        if (appState_)
            openProjects(std::move(projects));
        else
            pendingProjectURLs_.insert(pendingProjectURLs_.end(), projects.begin(), projects.end());
    }
    // Commands are never queued for later: a button pressed before the window showed is dropped.
    if (!commands.empty() && appState_) {
        // The commands of one request run in one delivery and in their given order, so "stop"
        // followed by "play" rewinds before it starts.
        MainQueue::deliver(QPointer<AppDelegate>(this), [commands = std::move(commands)](AppDelegate& delegate) {
            for (const QUrl& url : commands)
                if (AppState* state = delegate.appState())
                    handleVelmoraCommand(url, *state);
        });
    }
}

// The checks run in a fixed order: no document, export running, unknown verb, open edit. The first
// two report an error even for an unknown verb, while an unknown verb on its own does nothing and
// leaves an open edit alone, because the edit is ended only after the verb is recognised.
void AppDelegate::handleVelmoraCommand(const QUrl& url, AppState& state)
{
    const QString command = url.host().toLower();
    if (!state.midiFileURL() && !state.show()) {
        state.setLoadError("Open a MIDI file or Velmora project before using a Stream Deck command.");
        return;
    }
    if (state.isExporting()) {
        state.setExportError("Wait for the current export to finish or cancel it before using another command.");
        return;
    }
    if (!isKnownCommand(command))
        return;
    // A button pressed while a field is being edited ends the edit first, as Space does: what is typed
    // is kept, and the next keys go to the window. A field that cannot take its entry refuses (a beep).
    if (!DocumentEditing::commitAndEndEditing())
        return;
    if (command == "play") {
        state.togglePlayback();
    } else if (command == "stop" || command == "returntostart") {
        state.stopAndRewind();
    } else if (command == "stepback") {
        state.stepPlayheadBackward();
    } else if (command == "stepforward") {
        state.stepPlayheadForward();
    } else if (command == "addstreamer") {
        if (state.isShowPlayback() || !state.midiParser())
            return;
        // Stays empty when the URL names no colour or an empty one, and addNewStreamer() then
        // receives no colour. With "?Color=Red" the item name matches in any case and "red" is
        // looked up in the document's palette.
        std::optional<PaletteColor> color;
        for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (name.toLower() != QLatin1String("color"))
                continue;
            if (!value.isEmpty())
                color = StreamerColorKeys::paletteColorNamed(state.colorPalette(), value.toLower().toStdString());
            break; // only the first "color" item counts
        }
        state.addNewStreamer(state.playheadPosition(), color);
    } else if (command == "toggleclick") {
        state.setIsClickMuted(!state.isClickMuted());
    } else if (command == "togglesnap") {
        state.setIsMagneticSnappingEnabled(!state.isMagneticSnappingEnabled());
    } else if (command == "save") {
        state.saveProject();
    }
}

// The order matters: a pending update blocks quitting before any editor is touched, and editors
// commit before the check for unsaved changes, because a committed entry can itself be such a
// change.
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    if (quitBlockedByUpdate && quitBlockedByUpdate())
        return TerminateReply::cancel;
    if (!appState_)
        return TerminateReply::terminateNow;
    if (!DocumentEditing::requestCommit())
        return TerminateReply::cancel;
    if (!appState_->hasUnsavedChanges())
        return TerminateReply::terminateNow;

    UserInteraction::Alert alert;
    alert.title = "Save Changes Before Quitting?";
    alert.message = "Unsaved changes to \u201C" + ContentView::documentName(*appState_).toStdString() + "\u201D will be lost.";
    alert.buttons = {"Save & Quit", "Quit Without Saving", "Cancel"};
    alert.style = UserInteraction::AlertStyle::warning;
    // The answer is the index into the buttons above, so reordering them means reordering these
    // cases. Any other result counts as Cancel and keeps the app running.
    switch (UserInteraction::current().runAlert(alert)) {
    case 0:
        // A cancelled panel, a failed write or a refusing editor keeps the app running with its changes.
        return appState_ && appState_->saveProject() ? TerminateReply::terminateNow : TerminateReply::cancel;
    case 1:
        return TerminateReply::terminateNow;
    default:
        return TerminateReply::cancel;
    }
}

std::vector<QUrl> AppDelegate::urlsFromArguments(const std::vector<std::string>& arguments,
                                                 const std::filesystem::path& directory)
{
    std::vector<QUrl> urls;
    for (const std::string& argument : arguments) {
        if (argument.empty())
            continue;
        if (QString::fromStdString(argument).startsWith(QLatin1String(commandScheme) + ':', Qt::CaseInsensitive)) {
            urls.push_back(QUrl(QString::fromStdString(argument)));
            continue;
        }
        if (const auto path = OutsidePath::fromArgument(argument, directory))
            urls.push_back(OutsidePath::fileURL(*path));
    }
    return urls;
}

QStringList AppDelegate::forwardedArguments(const std::vector<QUrl>& urls)
{
    QStringList lines;
    // The encoded form is plain ASCII, so Latin-1 loses nothing: a file name with "é" in UTF-8
    // travels as "%C3%A9" and reaches the other instance with the same bytes.
    for (const QUrl& url : urls)
        lines << QString::fromLatin1(url.toEncoded());
    return lines;
}

std::vector<QUrl> AppDelegate::urlsFromForwardedArguments(const QStringList& lines)
{
    std::vector<std::string> arguments;
    for (const QString& line : lines)
        arguments.push_back(line.toStdString());
    // No folder: a relative path cannot be resolved here, in another folder than the launch's.
    return urlsFromArguments(arguments, {});
}
