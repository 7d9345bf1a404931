/*
 * Builds the menu bar, keeps its titles and enabled states in step with the application state, and
 * carries out the commands that take more than a single call on that state. The constructor
 * registers the commands under string ids, and refresh() later finds them again by those ids, so
 * an id must read the same in both places. State changes, update changes and focus changes are
 * gathered by scheduleRefresh() into one refresh on a later turn of the main loop, while an
 * opening menu refreshes at once. A triggered command calls the state directly, posts a
 * notification, or goes through a helper that first looks at the focus or the main window.
 */
#include "Shell/MenuCommands.h"

#include "Collect/CollectShowWindowController.h"
#include "Collect/ShowCollection.h"
#include "Controls/ListKeyboardFocus.h"
#include "Overlay/FloatingOverlayControls.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/Icons.h"
#include "Platform/MainQueue.h"
#include "Platform/MenuText.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserInteraction.h"
#include "Shell/AppDelegate.h"
#include "Shell/AppUpdateViews.h"
#include "Shell/UpdateController.h"
#include "ShowEditor/ConductorOutputMenu.h"
#include "State/AppState.h"
#include "Workspace/ContentView.h"
#include "Workspace/StreamerColorKeys.h"
#include "Workspace/WelcomeWorkspace.h"
#include "Workspace/WorkspacePanelEdge.h"
#include "Workspace/WorkspaceKeyMonitor.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

namespace {

constexpr const char* ellipsis = "\u2026";

QString withEllipsis(const char* title)
{
    return QString::fromUtf8(title) + QString::fromUtf8(ellipsis);
}

// A title with the key that does the same in the main window, shown right-aligned; registers no shortcut.
QString withKeyHint(const QString& title, const QString& key)
{
    // QMenu splits an action's text at the tab and draws the second part in the shortcut column.
    return title + '\t' + key;
}

// Straight to the widget: through the application the key would find the menu's own shortcut again.
void sendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers)
{
    // QWidget::event is protected, but the virtual QObject::event is public, so the cast reaches
    // the widget's own override. A direct call also passes by any event filters, which run only
    // when the application delivers an event. Both calls finish before returning, so the events
    // can live on the stack.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    static_cast<QObject*>(target)->event(&press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    static_cast<QObject*>(target)->event(&release);
}

} // namespace

const std::string& MenuCommands::supportURL()
{
    static const std::string url = "https://qorvane.com/velmora/support";
    return url;
}

std::string MenuCommands::helpPagePath()
{
    // The path is put together without looking at the disk; the Help command tests for the file
    // before opening it.
    return std::string(VELMORA_RESOURCE_DIR) + "/VelmoraHelp/index.html";
}

std::string MenuCommands::streamDeckProfilePath()
{
    // The last component is also the file name that importStreamDeckProfile() suggests in its save
    // panel.
    return std::string(VELMORA_RESOURCE_DIR) + "/VelmoraHelp/Velmora.streamDeckProfile";
}

// The window is the QObject parent and so destroys this object with itself. The state and the
// delegate are held by reference and must outlive it.
MenuCommands::MenuCommands(AppState& state, AppDelegate& delegate, QMainWindow& window)
    : QObject(&window), state_(state), delegate_(delegate), window_(&window), history_(state)
{
    QMenuBar* bar = window.menuBar();
    auto addMenu = [this, bar](const QString& id, const QString& title) {
        QMenu* menu = bar->addMenu(title);
        menu->setObjectName(id);
        // Titles and states are read afresh whenever a menu opens (focus may have moved since).
        connect(menu, &QMenu::aboutToShow, this, &MenuCommands::refresh);
        // Lets eventFilter() see an Escape pressed in this menu. Submenus added below with
        // file->addMenu() do not pass through this lambda, so they get neither this filter nor the
        // refresh on opening from here.
        menu->installEventFilter(this);
        return menu;
    };

    // The desktop's habits: every menu title has its mnemonic (Alt+F opens File), F10 opens the first
    // menu, Quit ends File, the settings end Edit, and About ends Help; there is no application menu.
    // Document group.
    QMenu* file = addMenu("menu.file", "&File");
    add(file, "file.newShow", "New Show", QKeySequence(Qt::CTRL | Qt::Key_N), [this] { state_.newShow(); });
    QMenu* film = file->addMenu("Reference Film");
    film->setObjectName("file.referenceFilm");
    // An empty key sequence, written {}, makes add() register no shortcut. The two film commands
    // differ in the storage they ask for: this one links the film, the next embeds it.
    add(film, "file.linkFilm", withEllipsis("Link Film"), {},
        [this] { state_.chooseReferenceVideo(VideoStorage::linked); });
    add(film, "file.importFilm", withEllipsis("Import Film"), {},
        [this] { state_.chooseReferenceVideo(VideoStorage::embedded); });
    QMenu* output = file->addMenu(Icons::symbol("display"), "Display Output");
    output->setObjectName("file.displayOutput");
    output->setToolTip("Conductor, Audience and Floating Overlay Windows");
    output->setToolTipsVisible(true);
    new ConductorOutputActions(state_, *output, "file.displayOutput");
    // Importing and opening go through performWithMainWindow(), so a hidden or minimised main
    // window is asked for before the operation runs.
    add(file, "file.importMIDI", withEllipsis("Import MIDI Files"), QKeySequence(Qt::CTRL | Qt::Key_I),
        [this] { performWithMainWindow([](AppState& state) { state.importMIDI(); }); });
    add(file, "file.updateCueMIDI", withEllipsis("Update Cue MIDI"), {}, [this] { state_.chooseMIDIUpdate(); });
    add(file, "file.importCueEvents", withEllipsis("Import Cue Events"), {}, [this] { state_.chooseEventImport(); });
    file->addSeparator();
    add(file, "file.openProject", withEllipsis("Open Project"), QKeySequence(Qt::CTRL | Qt::Key_O),
        [this] { performWithMainWindow([](AppState& state) { state.openProject(); }); });
    // Stays empty here; rebuildRecentMenu() fills it on each refresh, which is why the menu is
    // kept in a member.
    recentMenu_ = file->addMenu("Open Recent");
    recentMenu_->setObjectName("file.openRecent");
    recentMenu_->setToolTipsVisible(true); // the folder of each entry
    file->addSeparator();
    add(file, "file.save", "Save", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { state_.saveProject(); });
    add(file, "file.saveAs", withEllipsis("Save As"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        [this] { state_.saveAsProject(); });
    file->addSeparator();
    add(file, "file.collectShow", withEllipsis("Collect Show"), {}, [this] { collectShow(); });
    add(file, "file.restoreVersion", withEllipsis("Restore Version"), {}, [this] { state_.showProjectVersions(); });
    add(file, "file.recoverProjects", withEllipsis("Recover Projects"), {},
        [this] { state_.showRecoverableProjects(); });
    file->addSeparator();
    // The main window answers every new request by opening its export sheet.
    add(file, "file.export", withEllipsis("Export"), QKeySequence(Qt::CTRL | Qt::Key_E),
        [this] { state_.setExportRequest(Uuid::random()); });
    add(file, "file.cancelExport", "Cancel Export", {}, [this] { state_.cancelExport(); });
    file->addSeparator();
    add(file, "app.quit", "Quit Velmora", QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        if (window_)
            window_->close(); // the window's close runs the quit guard
    });

    // Edit: history, clipboard, insert.
    QMenu* edit = addMenu("menu.edit", "&Edit");
    // The flag gives the direction: false undoes, true redoes. Both titles are replaced by the
    // ones from history_ when refresh() runs at the end of the constructor.
    add(edit, "edit.undo", "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { history_.perform(false); });
    add(edit, "edit.redo", "Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { history_.perform(true); });
    edit->addSeparator();
    // This and the next four commands share routeClipboard(), which picks the target from the
    // keyboard focus at the moment of triggering, not when the menu was built.
    add(edit, "edit.selectAll", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A), [this] { routeClipboard(Clip::selectAll); });
    add(edit, "edit.cut", "Cut", QKeySequence(Qt::CTRL | Qt::Key_X), [this] { routeClipboard(Clip::cut); });
    add(edit, "edit.copy", "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), [this] { routeClipboard(Clip::copy); });
    add(edit, "edit.paste", "Paste", QKeySequence(Qt::CTRL | Qt::Key_V), [this] { routeClipboard(Clip::paste); });
    // Delete and Backspace both delete; the item names the key as the keyboard does ("Del" is Qt's short form).
    QAction* remove = add(edit, "edit.delete", withKeyHint("Delete", "Delete"), QKeySequence(Qt::Key_Delete),
                          [this] { routeClipboard(Clip::deleteBackward); });
    // setShortcuts() replaces the single key that add() registered, so Delete has to be listed
    // again beside Backspace. The application-wide context set by add() stays in force for both.
    remove->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
    edit->addSeparator();
    // The letters in brackets are plain title text: these commands are added with an empty key
    // sequence, so nothing is registered for W, Y, G or R here.
    const std::pair<const char*, const char*> streamers[] = {
        {"white", "Add White Streamer (W)"}, {"yellow", "Add Yellow Streamer (Y)"},
        {"green", "Add Green Streamer (G)"}, {"red", "Add Red Streamer (R)"}};
    // The word becomes the end of the id, so "white" gives "edit.addStreamer.white". refresh()
    // spells these ids out in full, so a new colour has to be added to its list too.
    for (const auto& [word, title] : streamers)
        add(edit, QString("edit.addStreamer.") + word, title, {},
            [this, word = std::string(word)] { StreamerColorKeys::addStreamerNamed(state_, word); });
    // The playhead is read when the command runs, so the punch lands where playback stands at that
    // moment.
    add(edit, "edit.addPunch", "Add Punch (P)", {}, [this] { state_.addPunch(state_.playheadPosition()); });
    add(edit, "edit.addFlutter", "Add Flutter (F)", {}, [this] { state_.addFlutter(state_.playheadPosition()); });
    edit->addSeparator();
    add(edit, "app.settings", withEllipsis("App Settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
        [this] { state_.setShowAppSettings(true); });
    add(edit, "app.resetPreferences", withEllipsis("Reset Preferences"), {}, [this] { resetPreferences(); });

    // View: the main window's side panels.
    QMenu* view = addMenu("menu.view", "&View");
    // The panel actions are looked up again on triggering, because the enabled state shown dates
    // from the last refresh and the focus may have changed since. When there are none, or they are
    // disabled, the command does nothing.
    add(view, "view.toggleNavigator", "Hide Cue List and Appearance", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1), [] {
        if (const auto panels = ContentView::focusedPanelActions(); panels && panels->enabled)
            panels->toggleNavigator();
    });
    add(view, "view.toggleInspector", "Hide Inspector", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_2), [] {
        if (const auto panels = ContentView::focusedPanelActions(); panels && panels->enabled)
            panels->toggleInspector();
    });

    // Transport: the keys are the main window's own, shown as hints.
    QMenu* transport = addMenu("menu.transport", "&Transport");
    add(transport, "transport.playPause", withKeyHint("Play / Pause", "Space"), {}, [this] { state_.togglePlayback(); });
    add(transport, "transport.returnToStart", withKeyHint("Return to Start", "Return"), {},
        [this] { state_.stopAndRewind(); });
    transport->addSeparator();
    add(transport, "transport.stepBackward", withKeyHint("Step Backward", QString::fromUtf8("\u2190")), {},
        [this] { state_.stepPlayheadBackward(); });
    add(transport, "transport.stepForward", withKeyHint("Step Forward", QString::fromUtf8("\u2192")), {},
        [this] { state_.stepPlayheadForward(); });

    // Window: the floating overlay's commands.
    QMenu* windows = addMenu("menu.window", "&Window");
    new FloatingOverlayActions(state_.floatingOverlay(), *windows);

    // Help.
    QMenu* help = addMenu("menu.help", "&Help");
    // The page is looked for each time the command runs; when it is absent, nothing is opened.
    add(help, "help.help", "Velmora Help", {}, [] {
        const std::string page = helpPagePath();
        if (QFile::exists(QString::fromStdString(page)))
            UserInteraction::current().openURL("file://" + page);
    });
    add(help, "help.importStreamDeckProfile", withEllipsis("Import Stream Deck Profile"), {},
        [this] { importStreamDeckProfile(); });
    add(help, "help.keyboardShortcuts", withEllipsis("Keyboard Shortcuts"), {},
        [] { NotificationCenter::defaultCenter().post(openKeyboardShortcutsNotification); });
    add(help, "help.support", withEllipsis("Velmora Support & Feedback"), {},
        [] { UserInteraction::current().openURL(supportURL()); });
    help->addSeparator();
    add(help, "app.checkForUpdates", withEllipsis("Check for Updates"), {}, [] { UpdateController::shared().checkForUpdates(); });
    add(help, "app.about", "About Velmora", {}, [] { NotificationCenter::defaultCenter().post(showAboutNotification); });

    // F10 opens the first menu, as on the desktop; the menu bar itself answers Alt and the mnemonics.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    menuKey->setObjectName("menu.openFirst");
    connect(menuKey, &QShortcut::activated, this, [bar, file] { bar->setActiveAction(file->menuAction()); });

    // Focus is watched beside the two change signals because cut, copy, paste and the panel
    // commands depend on which widget has it, and a focus move need not change the state.
    connect(&state_, &AppState::objectWillChange, this, &MenuCommands::scheduleRefresh);
    connect(&UpdateController::shared(), &UpdateController::changed, this, &MenuCommands::scheduleRefresh);
    connect(qApp, &QApplication::focusChanged, this, &MenuCommands::scheduleRefresh);
    // Run directly, not queued: a new QAction is enabled by default, so without this Save and
    // Export could be triggered by their shortcuts before a document is open.
    refresh();
}

// Watches the top-level menus without consuming anything. The work is queued because the menu has
// not yet handled this Escape: the filter runs first, then the menu closes, and only afterwards
// can the bar be asked whether it still holds the keyboard.
bool MenuCommands::eventFilter(QObject* watched, QEvent* event)
{
    // Escape closes a menu of the bar and leaves the bar too, as on the desktop; Qt would keep the
    // bar holding the keyboard until a second Escape.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && window_)
        MainQueue::deliver(QPointer<QMainWindow>(window_), [](QMainWindow& window) {
            QMenuBar* bar = window.menuBar();
            // An open popup means the Escape did not end menu use, so the bar is left alone.
            // Otherwise the bar gets an Escape of its own, sent synchronously, which makes it give
            // up the keyboard.
            if (bar->hasFocus() && !QApplication::activePopupWidget()) {
                QKeyEvent leave(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(bar, &leave);
            }
        });
    return QObject::eventFilter(watched, event);
}

// Creates an action owned by its menu and names it with the id that action() searches for. Callers
// may still change the returned action, as Delete does to gain a second key.
QAction* MenuCommands::add(QMenu* menu, const QString& id, const QString& title, const QKeySequence& key,
                           std::function<void()> trigger)
{
    QAction* action = menu->addAction(menuText(title));
    action->setObjectName(id);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // The shortcuts work whichever window of the app is active, as a menu bar's do.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    // With this object as the connection's context, the trigger and what it captured are dropped
    // when the object is destroyed. The inner lambda takes no argument, so the checked flag that
    // triggered() carries is ignored.
    connect(action, &QAction::triggered, this, [trigger = std::move(trigger)] { trigger(); });
    return action;
}

QAction* MenuCommands::action(const QString& id) const
{
    // findChild() searches the whole tree below the bar, so it also finds actions in submenus,
    // such as "file.linkFilm". The result is null once the window is gone or when no action has
    // the id.
    return window_ ? window_->menuBar()->findChild<QAction*>(id) : nullptr;
}

QMenu* MenuCommands::menu(const QString& id) const
{
    // Searches by type as well as by name, so an action with the same id would not be returned.
    // Submenus such as "file.referenceFilm" are found too.
    return window_ ? window_->menuBar()->findChild<QMenu*>(id) : nullptr;
}

// Merges a burst of changes into one refresh. If three signals arrive in the same turn, the first
// sets the flag and queues the work, and the other two return at once.
void MenuCommands::scheduleRefresh()
{
    // objectWillChange comes before the value is stored: read the state on the next turn.
    if (refreshScheduled_)
        return;
    refreshScheduled_ = true;
    MainQueue::deliver(QPointer<MenuCommands>(this), [](MenuCommands& commands) {
        // Cleared before refreshing, so that a change published while refresh() runs can queue
        // another pass instead of being lost.
        commands.refreshScheduled_ = false;
        commands.refresh();
    });
}

// Recomputes the titles and states from scratch and keeps nothing from the previous pass, so it
// can be called at any time and in any order with the queued refreshes.
void MenuCommands::refresh()
{
    const bool exporting = state_.isExporting();
    // Either a MIDI file or a show counts as an open document, which is enough for saving and
    // exporting. Adding streamers, punches and flutters needs the MIDI file itself: with a show
    // but no MIDI file, Save is on and Add Punch is off.
    const bool documentOpen = state_.midiFileURL() || state_.show();
    const bool cueLoaded = state_.midiFileURL().has_value();
    // An id that is not found is passed over silently, so a misspelt one leaves its action in its
    // old state without any error.
    auto set = [this](const char* id, bool enabled) {
        if (QAction* found = action(id))
            found->setEnabled(enabled);
    };

    if (QAction* updates = action("app.checkForUpdates"))
        AppUpdateMenu::update(*updates, UpdateController::shared());
    set("app.resetPreferences", !exporting);
    // The panel commands name what they do now; with no main window in front they are off.
    const auto panels = ContentView::focusedPanelActions();
    if (QAction* navigator = action("view.toggleNavigator")) {
        // Without panel actions the title falls back to the "Hide" wording and the next line
        // disables the item. With panels present and the navigator hidden, it reads "Show Cue List
        // and Appearance".
        navigator->setText(!panels || panels->navigatorVisible ? "Hide Cue List and Appearance" : "Show Cue List and Appearance");
        navigator->setEnabled(panels && panels->enabled);
    }
    if (QAction* inspector = action("view.toggleInspector")) {
        inspector->setText(!panels || panels->inspectorVisible ? "Hide Inspector" : "Show Inspector");
        inspector->setEnabled(panels && panels->enabled);
    }
    set("app.settings", !exporting);
    // Only the title depends on whether a show is open; the id, the shortcut and the function
    // called stay the same.
    if (QAction* import = action("file.importMIDI"))
        import->setText(withEllipsis(state_.show() ? "Add MIDI Cues" : "Import MIDI Files"));
    set("file.newShow", !exporting);
    // Disabling the submenu's own entry closes off both film commands at once. Their actions are
    // not touched, which suffices because neither has a shortcut that could bypass the menu.
    if (QMenu* film = menu("file.referenceFilm"))
        film->menuAction()->setEnabled(!exporting);
    set("file.importMIDI", !exporting);
    set("file.updateCueMIDI", state_.midiParser() && !state_.isPlaying() && !exporting);
    set("file.importCueEvents", state_.midiParser() && !state_.isPlaying() && !exporting);
    set("file.openProject", !exporting);
    set("file.save", documentOpen && !exporting);
    set("file.saveAs", documentOpen && !exporting);
    set("file.restoreVersion", state_.recoveryCaptureAllowed(std::nullopt) && state_.hasRecoveryDocument());
    set("file.recoverProjects", state_.recoveryCaptureAllowed(std::nullopt));
    set("file.collectShow", state_.canCollectShow());
    set("file.export", documentOpen && !exporting);
    set("file.cancelExport", exporting && !state_.exportCancelled());
    // Together with the enabled state above, this shows how far a cancellation has come. During an
    // export the item is on and reads "Cancel Export"; once cancellation has been requested it is
    // off and reads "Cancelling Export…".
    if (QAction* cancel = action("file.cancelExport"))
        cancel->setText(state_.exportCancelled() ? withEllipsis("Cancelling Export") : QString("Cancel Export"));
    rebuildRecentMenu();

    // Both the wording and the availability come from history_, the same object that performs the
    // step, so the menu and the command work from one source.
    for (bool redo : {false, true}) {
        QAction* item = action(redo ? "edit.redo" : "edit.undo");
        item->setText(QString::fromStdString(history_.title(redo)));
        item->setEnabled(history_.enabled(redo));
    }
    // A focused list takes its own Delete and Select All; cut, copy and paste have nothing to act on there.
    const bool listFocused = WorkspaceKeyMonitor::isListFocusOwner(QApplication::focusWidget());
    set("edit.cut", !listFocused);
    set("edit.copy", !listFocused);
    set("edit.paste", !listFocused);
    // These insert at the playhead of a loaded cue, so they follow cueLoaded and stay on during an
    // export, unlike most document commands above.
    for (const char* id : {"edit.addStreamer.white", "edit.addStreamer.yellow", "edit.addStreamer.green",
                           "edit.addStreamer.red", "edit.addPunch", "edit.addFlutter"})
        set(id, cueLoaded);
}

void MenuCommands::rebuildRecentMenu()
{
    if (!recentMenu_)
        return;
    const auto entries = state_.mergedRecentFiles();
    // clear() deletes the actions that belong to this menu, and their connections go with them.
    // Entries therefore do not pile up over repeated refreshes, but a pointer to one must not be
    // kept across a refresh.
    recentMenu_->clear();
    // An empty list shows no submenu at all.
    recentMenu_->menuAction()->setVisible(!entries.empty());
    for (const AppState::MergedRecentEntry& entry : entries) {
        QAction* item = recentMenu_->addAction(menuText(QString::fromStdString(entry.entry.displayName)));
        item->setObjectName(QString::fromStdString(entry.id()));
        item->setToolTip(WelcomeWorkspace::recentEntryHelp(entry));
        // The entry is captured by value, here and again in the inner lambda. The list is a local
        // that is gone by the time the user clicks, and the action itself may be deleted by a
        // rebuild before a queued operation runs.
        connect(item, &QAction::triggered, this, [this, entry] {
            performWithMainWindow([entry](AppState& state) {
                if (entry.kind == AppState::RecentFileKind::project)
                    state.openRecentProject(entry.entry);
                else
                    state.loadRecentMIDI(entry.entry);
            });
        });
    }
}

// Takes the direct path only if the main window exists, is visible and is not minimised. In the
// other cases it asks for the window and queues the operation, so the request goes out before the
// operation starts. Callers must not count on the operation being finished on return.
void MenuCommands::performWithMainWindow(std::function<void(AppState&)> operation)
{
    if (QWidget* main = AppState::findMainWindow(); main && main->isVisible() && !main->isMinimized()) {
        operation(state_);
        return;
    }
    // The callback may be unset; the operation is queued all the same.
    if (delegate_.openWindowAction)
        delegate_.openWindowAction("main");
    MainQueue::deliver(QPointer<AppState>(&state_), [operation = std::move(operation)](AppState& state) {
        operation(state);
    });
}

void MenuCommands::resetPreferences()
{
    UserInteraction::Alert alert;
    alert.title = "Reset all preferences to defaults?";
    alert.message = "This resets the current visual, audio, export, and palette settings. MIDI and timeline cues are kept.";
    alert.buttons = {"Reset", "Cancel"};
    alert.defaultButton = 0; // the command asked for it by name
    alert.style = UserInteraction::AlertStyle::warning;
    // runAlert() answers with the index of the button pressed. Reset is 0 in the list above, so
    // any other answer, such as 1 for Cancel, leaves the preferences alone. Reordering the buttons
    // means changing this test and defaultButton.
    if (UserInteraction::current().runAlert(alert) != 0)
        return;
    state_.resetPreferences();
    // With a MIDI file open, the reset counts as a change to the document and marks it unsaved.
    if (state_.midiFileURL())
        state_.setHasUnsavedChanges(true);
}

void MenuCommands::collectShow()
{
    try {
        // The input is captured before the window is presented, so when the capture fails no
        // window opens and the failure's message is shown as a save error instead.
        const ShowCollectionInput input = state_.collectionInput();
        CollectShowWindowController::present(state_, input);
    } catch (const ShowCollectionFailure& failure) {
        state_.setSaveError(failure.message);
    }
}

// Finds the command's target by trying the focus widget against ever more general cases: line
// edit, text editor, list, and finally the timeline. Each branch returns, even when it has nothing
// to do, so that Delete in a text field removes text and does not go on to delete the selected
// timeline items.
void MenuCommands::routeClipboard(Clip command)
{
    QWidget* focus = QApplication::focusWidget();
    if (QLineEdit* line = HistoryCommands::lineEditOf(focus)) {
        switch (command) {
        case Clip::selectAll: line->selectAll(); break;
        case Clip::cut: line->cut(); break;
        case Clip::copy: line->copy(); break;
        case Clip::paste: line->paste(); break;
        // backspace() removes the selection if there is one, otherwise the character left of the
        // cursor.
        case Clip::deleteBackward: line->backspace(); break;
        }
        return;
    }
    // QTextEdit and QPlainTextEdit offer the same calls but share no base class that declares
    // them, so a generic lambda serves both.
    auto textCommand = [command](auto* text) {
        switch (command) {
        case Clip::selectAll: text->selectAll(); break;
        case Clip::cut: text->cut(); break;
        case Clip::copy: text->copy(); break;
        case Clip::paste: text->paste(); break;
        case Clip::deleteBackward: text->textCursor().deletePreviousChar(); break;
        }
    };
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        textCommand(text);
        return;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        textCommand(plain);
        return;
    }
    // Handles list owners that are not Qt item views; those views are left to the branch further
    // down, which sends the keys to the widget directly. Cut, copy and paste end here without
    // effect, in line with refresh(), which turns them off while a list has the focus.
    if (WorkspaceKeyMonitor::isListFocusOwner(focus) && !qobject_cast<QAbstractItemView*>(focus)) {
        if (command == Clip::selectAll)
            ListKeyboardFocus::sendCommand(Qt::Key_A, Qt::ControlModifier, focus->window());
        else if (command == Clip::deleteBackward)
            ListKeyboardFocus::sendCommand(Qt::Key_Backspace, Qt::NoModifier, focus->window());
        return;
    }
    if (auto* list = qobject_cast<QAbstractItemView*>(focus)) {
        // The list gets the keys themselves, as if typed.
        if (command == Clip::selectAll)
            sendKey(list, Qt::Key_A, Qt::ControlModifier);
        else if (command == Clip::deleteBackward)
            sendKey(list, Qt::Key_Backspace, Qt::NoModifier);
        return;
    }
    // Reached when no branch above claimed the focus. Select All and Delete cover timeline items
    // in general, while cut, copy and paste work on streamers.
    switch (command) {
    case Clip::selectAll: state_.selectAllTimelineItems(); break;
    case Clip::cut: state_.cutStreamer(); break;
    case Clip::copy: state_.copyStreamer(); break;
    case Clip::paste: state_.pasteStreamer(); break;
    case Clip::deleteBackward: state_.deleteSelectedTimelineItems(); break;
    }
}

void MenuCommands::importStreamDeckProfile()
{
    const std::filesystem::path profile = streamDeckProfilePath();
    // Tested before the save panel opens, so the user is not asked for a destination when there is
    // nothing to copy.
    if (!QFile::exists(QString::fromStdString(profile.string()))) {
        // No build for this system bundles a profile, so reinstalling could never bring one: say what works.
        UserInteraction::Alert alert;
        alert.title = "Stream Deck Profile Is Missing";
        alert.message = streamDeckProfileAbsentText;
        UserInteraction::current().runAlert(alert);
        return;
    }
    // The Stream Deck application does not run on this system: offer a copy to use elsewhere.
    UserInteraction::SavePanel panel;
    panel.title = "Save Stream Deck Profile";
    panel.prompt = "Save";
    // filename() drops the folders, so the panel suggests "Velmora.streamDeckProfile".
    panel.suggestedName = profile.filename().string();
    panel.fileExtensions = {"streamdeckprofile"};
    // An empty result means no destination was chosen; the command then ends without a message.
    const auto destination = UserInteraction::current().runSavePanel(panel);
    if (!destination)
        return;
    try {
        // The profile is read completely before anything is written, so a failed read leaves the
        // destination untouched. An Error from either step ends in the same alert.
        const std::string bytes = FileSystem::readRegularFile(profile, 64 * 1024 * 1024);
        FileSystem::writeFileAtomically(*destination, bytes);
    } catch (const Error& error) {
        UserInteraction::Alert alert;
        alert.title = "Could Not Save";
        alert.message = error.message();
        UserInteraction::current().runAlert(alert);
    }
}
