#pragma once

#include "Shell/HistoryCommands.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

class AppDelegate;
class AppState;
class QAction;
class QMainWindow;
class QMenu;

// The menu bar of the main window: the File, Edit, View, Transport, Window and Help menus. Each
// command is one QAction (its object name is its id, e.g. "file.save"), registered once; titles
// and enabled states follow the state after every published change and whenever a menu opens.
class MenuCommands : public QObject {
    Q_OBJECT

public:
    MenuCommands(AppState& state, AppDelegate& delegate, QMainWindow& window);

    // The action with this id; null when there is none.
    QAction* action(const QString& id) const;
    QMenu* menu(const QString& id) const;
    HistoryCommands& history() { return history_; }

    // Reads titles and enabled states from the state now (otherwise done on the next turn of the main loop).
    void refresh();

    // Posted on the default notification centre by "Keyboard Shortcuts…"; the main window opens the reference.
    static constexpr const char* openKeyboardShortcutsNotification = "com.qorvane.Velmora.openKeyboardShortcuts";
    // Posted by "About Velmora"; the app presents the About sheet over the main window.
    static constexpr const char* showAboutNotification = "com.qorvane.Velmora.showAbout";
    // The maker's support and feedback page.
    static const std::string& supportURL();

    // Runs `operation` once the main window is shown: at once when it is, else after asking for it.
    void performWithMainWindow(std::function<void(AppState&)> operation);

    // The Help menu's two file resources (in the resource folder "VelmoraHelp").
    static std::string helpPagePath();
    static std::string streamDeckProfilePath();
    // What "Import Stream Deck Profile…" says when, as in every build for this system, no profile is bundled.
    static constexpr const char* streamDeckProfileAbsentText =
        "No Stream Deck profile is bundled with this build of Velmora. Any launcher or button that opens a "
        "link can still drive Velmora with its command URLs, such as \u201Cvelmora://play\u201D; the README "
        "lists them all.";
    void importStreamDeckProfile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* add(QMenu* menu, const QString& id, const QString& title, const QKeySequence& key,
                 std::function<void()> trigger);
    void scheduleRefresh();
    void rebuildRecentMenu();
    void resetPreferences();
    // "Collect Show…": captures the open show and opens (or brings forward) the Collect Show window.
    void collectShow();
    enum class Clip { selectAll, cut, copy, paste, deleteBackward };
    void routeClipboard(Clip command);

    AppState& state_;
    AppDelegate& delegate_;
    QPointer<QMainWindow> window_;
    HistoryCommands history_;
    QPointer<QMenu> recentMenu_;
    bool refreshScheduled_ = false;
};
