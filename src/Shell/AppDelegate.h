#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class AppState;

// Connects the desktop's requests to the open document: project packages and "velmora" command
// URLs handed over on the command line or by a second launch, and the decision whether the app
// may quit. Projects that arrive before the main window hands the state over wait and open in
// order then; command URLs that arrive before then are dropped. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr);

    static constexpr const char* projectExtension = "velmoraproj";
    static constexpr const char* commandScheme = "velmora";

    AppState* appState() const;
    // The hand-over: stores the state (weakly) and opens the projects received before, in order.
    void setAppState(AppState* state);
    const std::vector<QUrl>& pendingProjectURLs() const { return pendingProjectURLs_; }

    // Shows a window by its identifier ("main", "shortcuts"); set once the main window is shown.
    std::function<void(const std::string& identifier)> openWindowAction;
    // True while an announced update installation must not be interrupted by quitting; empty: none announced.
    std::function<bool()> quitBlockedByUpdate;

    // The URLs the desktop asks the app to open, in the given order: projects open, commands run.
    void openURLs(const std::vector<QUrl>& urls);
    // Runs one command URL ("velmora://play", "velmora://addstreamer?color=red") against the state.
    static void handleVelmoraCommand(const QUrl& url, AppState& state);

    enum class TerminateReply { terminateNow, cancel };
    // Asks open editors to commit, then about unsaved changes; never defers its answer.
    TerminateReply applicationShouldTerminate();

    // Command-line arguments (after the program name, their bytes as the system gave them) as URLs:
    // "velmora:" addresses as they are; paths and "file:" URLs as URLs naming the same bytes, paths
    // made absolute against `directory` (without one, a relative path is skipped); empty arguments
    // and files of other computers are skipped.
    static std::vector<QUrl> urlsFromArguments(const std::vector<std::string>& arguments,
                                               const std::filesystem::path& directory);
    // What a second launch sends the running instance: the URLs of its arguments, percent-encoded,
    // so every path is absolute and keeps its bytes on the way; and what the running one makes of it.
    static QStringList forwardedArguments(const std::vector<QUrl>& urls);
    static std::vector<QUrl> urlsFromForwardedArguments(const QStringList& lines);

private:
    void openProjects(std::vector<QUrl> urls);

    QPointer<AppState> appState_;
    std::vector<QUrl> pendingProjectURLs_;
};
