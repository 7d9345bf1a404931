/*
 * Answers the app's alerts and file panels from queues a test fills beforehand, and records each
 * request so the test can inspect it later. Answers are used up in the order they were queued, and
 * an empty queue falls back to a fixed reply. Alerts alone have another route: with a key set, the
 * real message box is shown and the key is pressed in it. A scoped helper installs such an
 * interaction for the length of one test.
 */
#include "Support/ScriptedUserInteraction.h"

#include "Platform/MenuText.h"
#include "Support/DialogDriving.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <algorithm>

namespace velmora::test {

// A queued title comes first, then the key, then the default choice or the first button. The
// returned index counts into the alert's buttons.
int ScriptedUserInteraction::runAlert(const Alert& alert)
{
    alerts.push_back(alert);
    // An alert without buttons is treated as having a single OK, so index 0 always has a title to
    // record.
    const std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    int choice = asReturnWould_ ? static_cast<int>(defaultChoice(alert)) : 0;
    if (alertAnswers_.empty() && key_) {
        // Shared with the wait for the alert, which outlives this call should the alert never show.
        auto focused = std::make_shared<std::string>("(no button)");
        // Registered before the alert opens, because the call that shows it returns only once the
        // box is closed.
        whenShown<QMessageBox>([focused, titles, key = *key_](QMessageBox& box) {
            QWidget* first = box.focusWidget();
            if (auto* button = qobject_cast<QAbstractButton*>(first))
                for (const std::string& title : titles)
                    if (button->text() == menuText(QString::fromStdString(title)))
                        *focused = title;
            QTest::keyClick(first ? first : &box, static_cast<Qt::Key>(key));
            // A box that ignored the key would keep runAlert waiting, so it is closed here and the
            // note in the focus record tells the test why.
            if (box.isVisible()) {
                *focused += " (the key left the alert open)";
                box.done(-1);
            }
        });
        choice = QtUserInteraction().runAlert(alert);
        alertFocus.push_back(*focused);
        alertChoices.push_back(titles[static_cast<std::size_t>(choice)]);
        return choice;
    }
    if (!alertAnswers_.empty()) {
        const auto found = std::find(titles.begin(), titles.end(), alertAnswers_.front());
        // The answer is used up even when no button has its title; the choice then stays at the
        // fallback set above. For buttons Save and Cancel, the answer "Cancel" gives 1.
        alertAnswers_.pop_front();
        if (found != titles.end())
            choice = static_cast<int>(found - titles.begin());
    }
    alertChoices.push_back(titles[static_cast<std::size_t>(choice)]);
    return choice;
}

// The request is recorded even when nothing is queued; the empty list then stands for a cancelled
// panel.
std::vector<std::filesystem::path> ScriptedUserInteraction::presentOpenPanel(const OpenPanel& panel)
{
    openPanels.push_back(panel);
    if (openAnswers_.empty())
        return {};
    auto chosen = std::move(openAnswers_.front());
    openAnswers_.pop_front();
    return chosen;
}

// A queued answer may itself be empty, which lets a test cancel one panel and accept the next.
std::optional<std::filesystem::path> ScriptedUserInteraction::presentSavePanel(const SavePanel& panel)
{
    savePanels.push_back(panel);
    if (saveAnswers_.empty())
        return std::nullopt;
    auto chosen = std::move(saveAnswers_.front());
    saveAnswers_.pop_front();
    return chosen;
}

// The pointer is shared with the installed interaction, so what a test scripts or reads through
// this object is what the app uses.
ScopedUserInteraction::ScopedUserInteraction() : interaction_(std::make_shared<ScriptedUserInteraction>())
{
    UserInteraction::install(interaction_);
}

ScopedUserInteraction::~ScopedUserInteraction()
{
    // Back to a silent scripted one: a test never falls through to real dialogs.
    UserInteraction::install(std::make_shared<ScriptedUserInteraction>());
}

} // namespace velmora::test
