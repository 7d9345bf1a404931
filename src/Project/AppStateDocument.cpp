/*
 * Replaces or closes the open cue and keeps the main window in front. Loading asks about unsaved
 * changes, parses the new file while the old cue is still intact, and only then swaps the state
 * over, places the playhead and empties the undo history. Closing resets much the same state to
 * its defaults but asks nothing, so a caller that wants the question must ask it first. Window
 * work is queued on the main loop with guarded pointers, since a widget may be gone by the time it
 * runs.
 */
#include "Project/AppStateDocument.h"

#include "Platform/Bookmark.h"
#include "Platform/MainQueue.h"
#include "Platform/UserInteraction.h"
#include "Playback/AudioPlaybackEngine.h"
#include "Project/TemporaryMIDICopy.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QWidget>

#include <cmath>
#include <exception>

namespace {

constexpr const char* mainWindowName = "VelmoraMainWindow";

QString qPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Windows that are never the main window, whatever is in front.
bool isExcludedWindow(const QWidget* widget)
{
    if (qobject_cast<const QDialog*>(widget))
        return true;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip
        || type == Qt::SplashScreen)
        return true;
    const QString name = widget->objectName();
    return name == QLatin1String("live.operator") || name == QLatin1String("overlay.controls");
}

void raise(QWidget* window)
{
    // show() alone leaves a minimized window minimized, so it is restored first.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

namespace ProjectDocument {

std::string smpteStartText(const std::optional<std::string>& parserText)
{
    if (parserText) {
        // Words are separated by spaces only; other white space stays inside a word.
        std::size_t start = parserText->find_first_not_of(' ');
        // Empty text or text of spaces only falls through to the default. "  00:59:50:00 25" gives
        // "00:59:50:00".
        if (start != std::string::npos) {
            std::size_t end = parserText->find(' ', start);
            return parserText->substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
    }
    return "01:00:00:00";
}

// With a count-in from -2.4 and content from 1.5 the result is -3, so the whole count-in is still
// ahead of the playhead. With 0 and 5 it is 0: later content never moves the start forward.
double cueStartPlayhead(double countInStart, double earliestContent)
{
    const double m = std::min(earliestContent, countInStart);
    if (m < 0)
        return std::floor(m);
    return 0;
}

void placePlayheadAtCueStart(AppState& app)
{
    const auto plan = app.countInPlan();
    // The count-in lies before time 0: four beats of 0.5 seconds start it at -2.
    const double countInStart = -(static_cast<double>(plan.beatCount()) * plan.beatDuration());
    const double position = cueStartPlayhead(countInStart, app.earliestContentStartTime());
    app.setPlayheadPosition(position);
    app.playheadTime = position;
}

} // namespace ProjectDocument

bool AppState::confirmReplacingCurrentProject()
{
    // Editors are committed before the changed flag is read, so an edit still being typed counts
    // as unsaved. A refused commit keeps the project open.
    if (!DocumentEditing::requestCommit())
        return false;
    if (!hasUnsavedChanges())
        return true;
    UserInteraction::Alert alert;
    alert.title = "Save changes before replacing this project?";
    alert.message = "The current project and all of its cues will be closed.";
    alert.buttons = {"Save", "Discard Changes", "Cancel"};
    alert.style = UserInteraction::AlertStyle::warning;
    // The result is the index into the buttons above, so their order and these cases must change
    // together. A save that fails or is cancelled returns false, which keeps the current project
    // open.
    switch (UserInteraction::current().runAlert(alert)) {
    case 0: return saveProject();
    case 1: return true;
    default: return false;
    }
}

bool AppState::loadMIDI(const Path& url, bool promptForUnsavedChanges, const std::optional<Path>& shownAs)
{
    // openProject has already asked before it sets isOpeningProject, so the user is not asked
    // twice.
    if (promptForUnsavedChanges && !isOpeningProject && !confirmReplacingCurrentProject())
        return false;

    const bool accessing = Bookmark::startAccessing(qPath(url));
    ParserRef parser;
    try {
        // When a project is opened, url may be a temporary copy; shownAs then carries the path of
        // the project package.
        parser = std::make_shared<const MIDIParser>(url, shownAs.value_or(url));
    } catch (const std::exception& error) {
        // Nothing of the open cue has changed yet: only the message is shown.
        if (accessing)
            Bookmark::stopAccessing(qPath(url));
        setLoadError(std::string(error.what()));
        return false;
    }

    if (isPlaying())
        stopAndRewind();
    clearShow();

    setClickOutEnabled(false);
    setClickEvents(std::nullopt);
    setClickSelection(OrderedSelection<Uuid>{});

    if (const auto& previous = midiFileURL())
        Bookmark::stopAccessing(qPath(*previous));

    setLoadError(std::nullopt);
    setMidiFileURL(url);
    setMidiParser(parser);
    // The copy of a project opened before is no one's file any more.
    if (temporaryMIDICopy && temporaryMIDICopy->file() != url)
        temporaryMIDICopy.reset();
    setCueFrameRate(std::nullopt);

    smpteTimecode = ProjectDocument::smpteStartText(parser->smpteTimecode());
    // A missing or unrecognised rate leaves the selected frame rate as it was.
    if (const auto& fps = parser->fps())
        if (auto rate = AppStateTypes::frameRateFromRawValue(*fps))
            setSelectedFrameRate(*rate);

    setEmbeddedMarkers(parser->textMarkers());
    setStartingBar(1);
    setCueName(url.stem().string());

    setActiveStreamers({});
    setActivePunches({});
    setActiveFlutters({});
    clearTimelineSelection();

    // The position is worked out from the state's count-in plan and earliest content, so this
    // follows the new parser, the starting bar and the emptied cue lists.
    ProjectDocument::placePlayheadAtCueStart(*this);

    setUndoStack({});
    setRedoStack({});
    setHasUnsavedChanges(false);
    setAutosaveNeedsAttention(false);
    // Without a location autosave does nothing and Save turns into Save As. openProject sets the
    // project's location after this load returns.
    currentProjectBookmarkData.reset();

    prewarmAudioEngineIfNeeded();
    addRecentMIDI(url);
    // While a project is opening, openProject records the version itself once the whole project
    // has been applied.
    if (!isOpeningProject)
        recordRecoveryVersion(ProjectRecoveryReason::opened, std::nullopt);
    MainQueue::async([] { ensureMainWindowVisible(); });
    return true;
}

void AppState::closeProject()
{
    if (isPlaying())
        stopAndRewind();
    clearShow();
    if (hasPrewarmedAudioEngine && audioEngineStorage)
        audioEngineStorage->shutdown();

    if (const auto& url = midiFileURL()) {
        Bookmark::stopAccessing(qPath(*url));
        setMidiFileURL(std::nullopt);
    }
    setMidiParser(nullptr);
    // Released after the URL and the parser are cleared, so the state never names a copy that is
    // already gone.
    temporaryMIDICopy.reset();
    setCueFrameRate(std::nullopt);

    setClickEvents(std::nullopt);
    setClickOutEnabled(false);
    setClickSelection(OrderedSelection<Uuid>{});

    setEmbeddedMarkers({});
    setActiveStreamers({});
    setActivePunches({});
    setActiveFlutters({});
    setSelectedStreamerIDs({});
    setSelectedPunchIDs({});
    setSelectedFlutterIDs({});

    setPlayheadPosition(0);
    playheadTime = 0;
    smpteTimecode = "01:00:00:00";
    setStartingBar(1);
    setCueName(std::string());

    setUndoStack({});
    setRedoStack({});
    setHasUnsavedChanges(false);
    setAutosaveNeedsAttention(false);
    currentProjectBookmarkData.reset();
    setLoadError(std::nullopt);
    setSaveError(std::nullopt);
}

QWidget* AppState::findMainWindow()
{
    std::vector<QWidget*> candidates;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && !isExcludedWindow(widget))
            candidates.push_back(widget);
    // The object name wins over the type, whatever order Qt lists the windows in; any other
    // QMainWindow is only a fallback.
    for (QWidget* widget : candidates)
        if (widget->objectName() == QLatin1String(mainWindowName))
            return widget;
    for (QWidget* widget : candidates)
        if (qobject_cast<QMainWindow*>(widget))
            return widget;
    return nullptr;
}

QWidget* AppState::ensureMainWindowVisible()
{
    QWidget* window = findMainWindow();
    if (!window)
        return nullptr;
    raise(window);
    // Window managers may refuse the first raise while another app is active; ask again shortly after.
    for (double delay : {0.05, 0.15, 0.35, 0.6, 1.0}) {
        // All the retries are queued at once, so each delay counts from this call. The QPointer
        // becomes null if the window is destroyed meanwhile.
        MainQueue::after(delay, [target = QPointer<QWidget>(window)] {
            if (target)
                raise(target);
        });
    }
    return window;
}

void AppState::dismissPanel(QWidget* panel)
{
    // Queued so that the handler that asked, perhaps one inside the panel itself, has returned
    // before the panel closes.
    MainQueue::async([target = QPointer<QWidget>(panel)] {
        if (!target)
            return;
        target->hide();
        target->close();
    });
}
