/*
 * Puts the alerts, save panels and open panels of QtUserInteraction through real Qt dialogs and
 * checks what each call answers. Each test first arranges with whenShown what is to be done to the
 * next dialog, then makes the call that shows it. That order matters, because the call gives its
 * answer only once the dialog has been closed, and the arranged handler is what closes it.
 * Handlers copy texts and state into locals of the test, which are compared after the call
 * returns.
 */
#include "Platform/UserInteraction.h"
#include "Support/DialogDriving.h"
#include "Support/TempDir.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using velmora::test::QuietOffscreenDialogs;
using velmora::test::whenShown;

// The title must equal the button's raw text, mnemonic marks included. A title that no button has
// clicks nothing, which would leave the alert open.
void clickButton(QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons())
        if (button->text() == title)
            button->click();
}

} // namespace

TEST(QtUserInteraction, AnAlertShowsItsTextsAndAnswersWithTheButtonClicked)
{
    QuietOffscreenDialogs quiet;
    QtUserInteraction ui;
    QString shownTitle;
    QString shownMessage;
    QStringList shownButtons;
    whenShown<QMessageBox>([&](QMessageBox& box) {
        shownTitle = box.text();
        shownMessage = box.informativeText();
        // What the button shows and a screen reader reads: Qt takes a single "&" for a mnemonic mark.
        for (QAbstractButton* button : box.buttons())
            shownButtons << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
        clickButton(box, "Quit Without Saving");
    });
    const int answer = ui.runAlert({"Save Changes Before Quitting?", "Unsaved changes will be lost.",
                                    {"Save & Quit", "Quit Without Saving", "Cancel"}});
    // The answer is the position in the list of buttons given: the second one was clicked, so 1.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(shownTitle, "Save Changes Before Quitting?");
    EXPECT_EQ(shownMessage, "Unsaved changes will be lost.");
    EXPECT_EQ(shownButtons.size(), 3);
    // The accessible name has lost its mnemonic marks, so the ampersand is still there only if the
    // button's text was escaped for Qt.
    EXPECT_TRUE(shownButtons.contains("Save & Quit"));
}

TEST(QtUserInteraction, EscapeAnswersCancelWhenTheAlertHasIt)
{
    QuietOffscreenDialogs quiet;
    QtUserInteraction ui;
    // The box must have an escape button here, since the pointer is used unchecked.
    whenShown<QMessageBox>([](QMessageBox& box) { box.escapeButton()->click(); });
    // Cancel stands in the middle, so neither the first nor the last position could give 1 by
    // chance.
    EXPECT_EQ(ui.runAlert({"Delete Cue?", "", {"Delete", "Cancel", "Keep"}}), 1);
    whenShown<QMessageBox>([](QMessageBox& box) { box.escapeButton()->click(); });
    EXPECT_EQ(ui.runAlert({"Could Not Load", "The file is damaged.", {}}), 0); // the lone "OK"
}

TEST(QtUserInteraction, ASavePanelReturnsTheChosenPathAndNothingWhenCancelled)
{
    QuietOffscreenDialogs quiet;
    velmora::test::TempDir folder;
    QtUserInteraction ui;
    UserInteraction::SavePanel panel;
    panel.title = "Export Click Track";
    panel.suggestedName = "Cue 1.wav";
    panel.fileExtensions = {"wav"};
    panel.directory = folder.path();
    whenShown<QFileDialog>([](QFileDialog& dialog) {
        // The filter names its files.
        EXPECT_EQ(dialog.nameFilters(), QStringList{"WAV Audio Files (*.wav *.WAV)"});
        // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual,
        // so the file dialog's own accept still runs.
        static_cast<QDialog&>(dialog).accept();
    });
    const auto chosen = ui.runSavePanel(panel);
    ASSERT_TRUE(chosen.has_value());
    // The suggested name already ends in the extension, which must not be added a second time.
    EXPECT_EQ(chosen->filename(), "Cue 1.wav");
    EXPECT_EQ(chosen->parent_path(), folder.path());

    whenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(ui.runSavePanel(panel), std::nullopt);
}

TEST(QtUserInteraction, AnOpenPanelChoosesAPackageFolderAsOneItem)
{
    QuietOffscreenDialogs quiet;
    velmora::test::TempDir folder;
    const auto package = folder.file("Cue 1.velmoraproj");
    // The package is a real directory on disk, so a plain file dialog would open it instead of
    // returning it.
    std::filesystem::create_directories(package);
    std::filesystem::create_directories(folder.file("Plain folder"));
    QtUserInteraction ui;
    UserInteraction::OpenPanel panel;
    panel.fileExtensions = {"velmoraproj", "json"};
    panel.packageExtensions = {"velmoraproj"};
    panel.directory = folder.path();

    // Choosing the package and pressing Open chooses it, rather than entering it.
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        // Both extensions share one filter, each in lower and upper case.
        EXPECT_EQ(dialog.nameFilters(),
                  QStringList{"Velmora Projects (*.velmoraproj *.VELMORAPROJ *.json *.JSON)"});
        dialog.selectFile(QString::fromStdString(package.string()));
        static_cast<QDialog&>(dialog).accept(); // the Open button
    });
    EXPECT_EQ(ui.runOpenPanel(panel), (std::vector<std::filesystem::path>{package}));

    // Entering it (a double click) chooses it too.
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        // Only the signal is sent and nothing accepts the dialog afterwards, so whatever answers
        // the signal has to end the dialog itself.
        emit dialog.directoryEntered(QString::fromStdString(package.string()));
    });
    EXPECT_EQ(ui.runOpenPanel(panel), (std::vector<std::filesystem::path>{package}));

    // An ordinary folder is entered, not chosen; the panel then still waits for a choice.
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString(folder.file("Plain folder").string()));
        static_cast<QDialog&>(dialog).accept(); // the Open button
        // Accepting an ordinary folder must leave the panel open. The reject that follows is what
        // lets runOpenPanel return.
        EXPECT_TRUE(dialog.isVisible());
        dialog.reject();
    });
    // A cancelled open panel answers with an empty list, where a save panel answers nullopt.
    EXPECT_TRUE(ui.runOpenPanel(panel).empty());
}

TEST(QtUserInteraction, ASavePanelReplacesAPackageFolderOnlyAfterAsking)
{
    QuietOffscreenDialogs quiet;
    velmora::test::TempDir folder;
    const auto package = folder.file("Cue 1.velmoraproj");
    std::filesystem::create_directories(package);
    QtUserInteraction ui;
    UserInteraction::SavePanel panel;
    panel.suggestedName = "Cue 1.velmoraproj";
    panel.fileExtensions = {"velmoraproj"};
    panel.packageExtensions = {"velmoraproj"};
    panel.directory = folder.path();

    // Clicked, or answered with a key where the keyboard starts: every key keeps the package.
    const std::map<QString, Qt::Key> keys{{"Return", Qt::Key_Return}, {"Space", Qt::Key_Space}, {"Escape", Qt::Key_Escape}};
    // Replace comes first and the later rounds still expect the question, so choosing it must
    // leave the package on disk. The first two answers are not in the key map and are clicked by
    // title; the other three are pressed as keys.
    for (const QString answer : {"Replace", "Cancel", "Return", "Space", "Escape"}) {
        SCOPED_TRACE(answer.toStdString());
        QString question;
        whenShown<QFileDialog>([&](QFileDialog& dialog) {
            // The handler for the question is arranged before accept() is called, because
            // accepting the file dialog is what brings the question up, nested inside it.
            whenShown<QMessageBox>([&](QMessageBox& box) {
                question = box.text();
                if (!keys.count(answer)) {
                    clickButton(box, answer);
                    return;
                }
                // This is null when nothing has the focus or the focused widget is no button; the
                // comparison with Cancel then fails instead of crashing.
                auto* first = qobject_cast<QAbstractButton*>(box.focusWidget());
                EXPECT_EQ(first ? first->text().toStdString() : std::string(), "Cancel");
                QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, keys.at(answer));
            });
            static_cast<QDialog&>(dialog).accept(); // the Save button
            // When the replacement is declined the file dialog may still be waiting for another
            // name, so it is closed here to let runSavePanel return.
            if (dialog.isVisible())
                dialog.reject();
        });
        const auto chosen = ui.runSavePanel(panel);
        // The question stays empty if the box never appeared, so this also proves that it was
        // asked in every round.
        EXPECT_EQ(question, "\u201CCue 1.velmoraproj\u201D already exists. Do you want to replace it?");
        if (answer == "Replace") {
            EXPECT_EQ(chosen, package);
        } else {
            EXPECT_FALSE(chosen);
        }
    }
}

// The keyboard starts on the default button, so the first Space presses what Return does: the
// choice that changes nothing, or the one the alert names; Escape answers the same unnamed choice.
TEST(QtUserInteraction, SpaceAndReturnPressTheDefaultAndEscapeTheChoiceThatChangesNothing)
{
    QuietOffscreenDialogs quiet;
    QtUserInteraction ui;
    struct Case {
        std::vector<std::string> buttons;
        // Position in buttons of the default that the alert names; nullopt leaves the choice to
        // the rule for unnamed alerts.
        std::optional<std::size_t> named;
        int keyboard; // what Space and Return answer
        int escape;
    };
    // With no named default both answers are the same: Cancel and Remove Cue give 0 for every key.
    // Naming one separates them: Reset and Cancel with 0 named give 0 for Space and Return, but 1
    // for Escape.
    const std::vector<Case> cases{
        {{}, std::nullopt, 0, 0},
        {{"Relink Film\u2026", "OK"}, std::nullopt, 1, 1},
        {{"Save & Quit", "Quit Without Saving", "Cancel"}, std::nullopt, 2, 2},
        {{"Cancel", "Remove Cue"}, std::nullopt, 0, 0},
        {{"Use 01:00:00:00", "Keep Current Start"}, std::nullopt, 1, 1},
        {{"Reset", "Cancel"}, 0, 0, 1},
        {{"Match 25 fps", "Keep 24 fps"}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // A key press ends the alert, so each key gets an alert of its own: 7 cases with 3 keys
        // make 21.
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(testing::Message() << (c.buttons.empty() ? "OK" : c.buttons.front()) << " / key " << key);
            UserInteraction::Alert alert{"Title", "Message", c.buttons};
            alert.defaultButton = c.named;
            QString focused;
            whenShown<QMessageBox>([&](QMessageBox& box) {
                // The widget that holds the keyboard while the alert is the active window.
                QWidget* first = box.focusWidget();
                // Without a focused button the text stays empty and the title check below fails.
                if (auto* button = qobject_cast<QAbstractButton*>(first))
                    focused = button->text();
                QTest::keyClick(first ? first : &box, key);
            });
            const int answer = ui.runAlert(alert);
            EXPECT_EQ(answer, key == Qt::Key_Escape ? c.escape : c.keyboard);
            const std::string title = c.buttons.empty() ? "OK" : c.buttons[static_cast<std::size_t>(c.keyboard)];
            // Ampersands are dropped on both sides, so escaping or a mnemonic mark in the button's
            // text does not matter.
            EXPECT_EQ(focused.remove('&').toStdString(), QString::fromStdString(title).remove('&').toStdString());
            // The two static rules must agree with what the dialog really did, so they are held to
            // the same row.
            EXPECT_EQ(UserInteraction::defaultChoice(alert), static_cast<std::size_t>(c.keyboard));
            EXPECT_EQ(UserInteraction::cancelChoice(alert), static_cast<std::size_t>(c.escape));
        }
    }
}
