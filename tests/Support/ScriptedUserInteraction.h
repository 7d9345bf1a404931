#pragma once

#include "Platform/UserInteraction.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// A UserInteraction that shows nothing: it records every request and answers as the test told it.
// Unscripted alerts choose their first button (or, once `answerAlertsAsReturnWould()` is called,
// the default the keyboard presses, or once `answerAlertsWithKey()` is called, what that key presses
// in the real alert); unscripted panels are cancelled.
class ScriptedUserInteraction final : public UserInteraction {
public:
    // Next alerts: choose the button with this title (an alert without it chooses its first button).
    void answerAlert(std::string buttonTitle) { alertAnswers_.push_back(std::move(buttonTitle)); }
    // From now on unscripted alerts answer with their default choice, as Return or a first Space would.
    void answerAlertsAsReturnWould() { asReturnWould_ = true; }
    // From now on unscripted alerts are shown as the app shows them and this key is pressed where the
    // keyboard starts; `alertFocus` records that button.
    void answerAlertsWithKey(int key) { key_ = key; }
    void answerOpenPanel(std::vector<std::filesystem::path> chosen) { openAnswers_.push_back(std::move(chosen)); }
    void answerSavePanel(std::optional<std::filesystem::path> chosen) { saveAnswers_.push_back(std::move(chosen)); }

    struct Notice {
        std::string title;
        std::string body;
        bool operator==(const Notice&) const = default;
    };

    std::vector<Alert> alerts;
    std::vector<std::string> alertChoices; // the title of the button each alert answered with
    std::vector<std::string> alertFocus;   // with a key: the button each alert started the keyboard on
    std::vector<OpenPanel> openPanels;
    std::vector<SavePanel> savePanels;
    int beeps = 0;
    std::vector<std::vector<std::filesystem::path>> revealed;
    std::vector<std::string> openedURLs;
    std::vector<Notice> notifications;

    int runAlert(const Alert& alert) override;
    std::vector<std::filesystem::path> presentOpenPanel(const OpenPanel& panel) override;
    std::optional<std::filesystem::path> presentSavePanel(const SavePanel& panel) override;
    void beep() override { ++beeps; }
    void revealInFileManager(const std::vector<std::filesystem::path>& items) override { revealed.push_back(items); }
    void openURL(const std::string& url) override { openedURLs.push_back(url); }
    void postNotification(const std::string& title, const std::string& body) override
    {
        notifications.push_back({title, body});
    }

private:
    bool asReturnWould_ = false;
    std::optional<int> key_;
    std::deque<std::string> alertAnswers_;
    std::deque<std::vector<std::filesystem::path>> openAnswers_;
    std::deque<std::optional<std::filesystem::path>> saveAnswers_;
};

// Installs a fresh scripted interaction for one test and puts the previous one back afterwards.
class ScopedUserInteraction {
public:
    ScopedUserInteraction();
    ~ScopedUserInteraction();
    ScopedUserInteraction(const ScopedUserInteraction&) = delete;
    ScopedUserInteraction& operator=(const ScopedUserInteraction&) = delete;

    ScriptedUserInteraction& operator*() const { return *interaction_; }
    ScriptedUserInteraction* operator->() const { return interaction_.get(); }

private:
    std::shared_ptr<ScriptedUserInteraction> interaction_;
};

} // namespace velmora::test
