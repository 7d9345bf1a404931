#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Everything the app asks of the user or shows outside its windows: alerts and confirmations,
// open and save panels, the beep, revealing files, opening addresses and the desktop notification.
// The app installs the Qt implementation; tests install a scripted one. Main thread only.
class UserInteraction {
public:
    enum class AlertStyle { informational, warning, critical };

    struct Alert {
        std::string title;                // the bold message
        std::string message;              // the informative text under it
        std::vector<std::string> buttons; // in the order shown; empty means one "OK"
        AlertStyle style = AlertStyle::warning;
        // The button Return (and Space, where the keyboard starts) presses, when the alert names
        // one that acts; without it, the choice that changes nothing (see `defaultChoice`).
        std::optional<std::size_t> defaultButton = std::nullopt;
    };

    // The button an alert starts on, which Return and Space press: its named `defaultButton`, else
    // the one that changes nothing, which is also the one Escape answers.
    static std::size_t defaultChoice(const Alert& alert);
    // The button Escape answers: "Cancel" when the alert has one, else its last button ("OK",
    // "Not Now", "Keep …", "Later").
    static std::size_t cancelChoice(const Alert& alert);

    struct OpenPanel {
        std::string title;
        // Panels of one kind share their last folder; empty: the kind is the file extensions.
        std::string folderKind;
        std::string prompt;                       // the confirming button; empty: the toolkit's
        std::string message;                      // a line shown under the file list; empty: none
        std::vector<std::string> fileExtensions;  // lower case without dot; empty: any file
        // Folders with these extensions (lower case, no dot) are documents: chosen as one item, not entered.
        std::vector<std::string> packageExtensions;
        bool canChooseFiles = true;
        bool canChooseDirectories = false;
        bool allowsMultipleSelection = false;
        std::optional<std::filesystem::path> directory;
    };

    struct SavePanel {
        std::string title;
        std::string folderKind; // as for the open panel
        std::string prompt;
        std::string suggestedName;
        std::vector<std::string> fileExtensions; // the first is added when the name has none of them
        // Folders with these extensions are documents: choosing one asks to replace it, never enters it.
        std::vector<std::string> packageExtensions;
        std::optional<std::filesystem::path> directory;
    };

    virtual ~UserInteraction() = default;

    // Shows a modal alert; the result is the index of the button chosen (0 for the first).
    virtual int runAlert(const Alert& alert) = 0;
    // The files or folders chosen; empty when the panel was cancelled. A panel without a
    // `directory` starts in the open document's folder, else in the folder last chosen in a panel
    // of its kind, else in the home folder; the folder of what is chosen is remembered for the kind.
    std::vector<std::filesystem::path> runOpenPanel(OpenPanel panel);
    // The destination chosen; nothing when the panel was cancelled. Starts and remembers as above.
    std::optional<std::filesystem::path> runSavePanel(SavePanel panel);
    // Where the open document lies (nothing without one); set by the app for the panels' start.
    static void setDocumentFolder(std::function<std::optional<std::filesystem::path>()> folder);
    // The folder last chosen for a kind of panel, from the user's defaults.
    static std::optional<std::filesystem::path> lastFolder(const std::string& kind);
    virtual void beep() = 0;
    // Shows the items selected in the desktop's file manager.
    virtual void revealInFileManager(const std::vector<std::filesystem::path>& items) = 0;
    // Opens an address (a help page, a download page) with the desktop's handler.
    virtual void openURL(const std::string& url) = 0;
    // A desktop notification; nothing happens where no notification service runs.
    virtual void postNotification(const std::string& title, const std::string& body) = 0;

protected:
    // Show the panel as given (its `directory` set) and return what was chosen.
    virtual std::vector<std::filesystem::path> presentOpenPanel(const OpenPanel& panel) = 0;
    virtual std::optional<std::filesystem::path> presentSavePanel(const SavePanel& panel) = 0;

public:
    // The process-wide implementation: the one last installed, else the Qt one.
    static UserInteraction& current();
    // Installs `interaction` for the whole process (nullptr goes back to the Qt one).
    static void install(std::shared_ptr<UserInteraction> interaction);
};

// Real dialogs and desktop services through Qt and the session bus.
class QtUserInteraction final : public UserInteraction {
public:
    int runAlert(const Alert& alert) override;
    std::vector<std::filesystem::path> presentOpenPanel(const OpenPanel& panel) override;
    std::optional<std::filesystem::path> presentSavePanel(const SavePanel& panel) override;
    void beep() override;
    void revealInFileManager(const std::vector<std::filesystem::path>& items) override;
    void openURL(const std::string& url) override;
    void postNotification(const std::string& title, const std::string& body) override;
};
