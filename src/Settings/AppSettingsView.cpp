/*
 * Builds the two-tab settings sheet and the presenter that opens and drops it as a flag in the
 * state changes. The sheet holds the user's choices: tab, selected profile, typed name and the
 * categories to apply. The Body inside it builds rows from these choices and the state, and its
 * controls call back into the sheet, whose setters store the value first and then update the body.
 * Saving, replacing and applying a profile need an open project that is not playing, exporting or
 * saving; deleting does not. Closing by accept or reject clears the flag.
 */
#include "Settings/AppSettingsView.h"

#include "Controls/ControlLabels.h"
#include "Controls/DividerLine.h"
#include "Controls/AppearanceToggle.h"
#include "Controls/DS.h"
#include "Controls/DSTextField.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorSection.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WarningLine.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/Icons.h"
#include "Platform/MainQueue.h"
#include "Platform/UserInteraction.h"
#include "Shell/AppUpdateViews.h"
#include "Shell/UpdateController.h"
#include "State/AppState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* textLabel(const QString& text, const QColor& colour)
{
    return ControlLabels::makeLabel(text, DS::systemFont(13), colour);
}

// A warning line whose help tells more.
QWidget* warningLabel(const QString& title, const QString& help)
{
    auto* line = new WarningLine(title);
    if (!help.isEmpty())
        line->setToolTip(help);
    return line;
}

QString quoted(const std::string& name)
{
    return QString::fromUtf8("\u201c") + QString::fromStdString(name) + QString::fromUtf8("\u201d");
}

} // namespace

// The groups of the chosen tab. Rebuilt when the rows shown change; otherwise every control reads
// its enabled state and value back on each change of the state.
class AppSettingsView::Body final : public StateFollowingView {
public:
    Body(AppSettingsView& view, AppState& state) : view_(view), state_(state)
    {
        // The rows are built inside this constructor, before the sheet has stored its pointer to
        // the body. Code run by build must therefore not reach the sheet's setters, because they
        // call through that pointer.
        setObjectName("appSettings.body");
        connect(&state_, &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
        updateNow();
    }

protected:
    // Joins values that decide which rows exist, or that are fixed into a row when it is built.
    // The typed profile name is left out on purpose: with it, each keystroke would rebuild the
    // rows and replace the field being typed in. A new row condition in build needs its value
    // added here, or the row will not appear or vanish when the value changes.
    QString shape() override
    {
        QStringList parts{QString::number(view_.tab()), QString::number(view_.hasProject()),
                          QString::number(state_.show().has_value()), QString::number(state_.midiParser() != nullptr)};
        if (view_.tab() == 0) {
            // The error's text and its presence are separate entries, so that an error with an
            // empty message ("" then 1) differs from no error ("" then 0).
            parts << QString::number(state_.autosaveEnabled())
                  << QString::number(state_.currentProjectBookmarkData.has_value())
                  << QString::fromStdString(state_.recoveryStorageError().value_or(""))
                  << QString::number(state_.recoveryStorageError().has_value())
                  << QString::number(state_.autosaveNeedsAttention());
        } else {
            // The names fill the profile menu. The cue name and the export title below are written
            // into the category rows once, so a change in either needs new rows.
            for (const std::string& name : state_.savedSettingsProfileNames())
                parts << QString::fromStdString(name);
            parts << QString::fromStdString(state_.cueName()) << exportTitle();
        }
        return parts.join('\n');
    }

    void build(QVBoxLayout* layout) override
    {
        layout->setSpacing(0);
        if (view_.tab() == 0)
            buildGeneral(layout);
        else
            buildProfiles(layout);
        layout->addStretch(1);
    }

private:
    // Names the export scope for the category label. A show export is tested first and so wins if
    // the state reports a batch export as well.
    QString exportTitle() const
    {
        return state_.isShowExport() ? "Show Export" : state_.isBatchCueExport() ? "Batch Cue Export" : "Cue Export";
    }

    // Makes a button whose enabled state is read again at each refresh. With an empty `enabled` no
    // refresh is registered, and the button keeps its initial state. The caller places the result
    // in a layout, which gives it its parent.
    WorkbenchButton* button(const QString& text, const QString& name, std::function<bool()> enabled,
                            std::function<void()> action)
    {
        auto* made = new WorkbenchButton(text, false, false);
        made->setObjectName(name);
        connect(made, &QAbstractButton::clicked, this, std::move(action));
        if (enabled)
            onRefresh([made, enabled] { made->setEnabled(enabled()); });
        return made;
    }

    void buildGeneral(QVBoxLayout* layout)
    {
        AppState& state = state_;
        AppSettingsView& view = view_;
        layout->addWidget(new AppUpdateSettings(UpdateController::shared(), state));

        auto* autosave = new InspectorGroup("Autosave", false, true);
        auto* every = new AppearanceToggle(
            "Autosave Every Minute",
            Binding<bool>{[&state] { return state.autosaveEnabled(); },
                          [&state](bool on) {
                              // The preferences are written with each switch of the toggle, not
                              // when the sheet closes.
                              state.setAutosaveEnabled(on);
                              state.savePreferences();
                          }},
            false,
            "Save changed projects every minute after the first save. Pauses during playback, export, and media "
            "copying.");
        onRefresh([every] { every->refresh(); });
        autosave->contentLayout()->addWidget(every);

        // Shared by both Save Project buttons. The sheet is closed first, and the save then runs
        // on the state, without needing the sheet.
        const auto saveProject = [&view] { view.closeThen([](AppState& app) { app.saveProject(); }); };
        // Shown while autosave is on but the project has no location yet. A recovery error
        // suppresses this button because the recovery row below brings its own Save Project
        // button, so at most one of the two is present.
        if (state.autosaveEnabled() && view.hasProject() && !state.currentProjectBookmarkData &&
            !state.recoveryStorageError()) {
            auto* save = button(QString::fromUtf8("Save Project\u2026"), "appSettings.autosave.saveProject", {},
                                saveProject);
            save->setToolTip("Choose a project location to enable autosave.");
            autosave->contentLayout()->addWidget(save, 0, Qt::AlignLeft);
        }
        if (const auto& error = state.recoveryStorageError()) {
            autosave->contentLayout()->addWidget(warningLabel("Recovery Unavailable", QString::fromStdString(*error)));
            auto* remedies = new QWidget;
            auto* row = new QHBoxLayout(remedies);
            row->setContentsMargins(0, 0, 0, 0);
            // This row depends only on the recovery error, so it can appear with no project open.
            // The button is then disabled rather than left out, while Retry Recovery needs only an
            // idle state.
            row->addWidget(button(QString::fromUtf8("Save Project\u2026"), "appSettings.recovery.saveProject",
                                  [&view] { return view.hasProject() && !view.busy(); }, saveProject));
            row->addWidget(button("Retry Recovery", "appSettings.recovery.retry", [&view] { return !view.busy(); },
                                  [&view] { view.retryRecovery(); }));
            row->addStretch(1);
            autosave->contentLayout()->addWidget(remedies);
        }
        // Independent of the two conditions above: this warning can stand below the recovery
        // warning, each with its own remedy.
        if (state.autosaveNeedsAttention()) {
            autosave->contentLayout()->addWidget(warningLabel("Autosave Failed", QString()));
            autosave->contentLayout()->addWidget(
                button(QString::fromUtf8("Save As\u2026"), "appSettings.autosave.saveAs", {},
                       [&view] { view.closeThen([](AppState& app) { app.saveAsProject(); }); }),
                0, Qt::AlignLeft);
        }
        layout->addWidget(autosave);
    }

    void buildProfiles(QVBoxLayout* layout)
    {
        AppState& state = state_;
        AppSettingsView& view = view_;

        auto* profile = new InspectorGroup("Profile", false, true);
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* menu = new InspectorMenu("Settings Profile");
        std::vector<std::pair<QString, SettingsProfileChoice>> options;
        // The choices are copied into the menu here. A profile saved or deleted later reaches the
        // menu through a rebuild, as the saved names are part of the shape.
        for (const SettingsProfileChoice& choice : state.settingsProfileChoices())
            options.push_back({choiceTitle(choice), choice});
        menu->configure<SettingsProfileChoice>(
            Binding<SettingsProfileChoice>{[&view] { return view.selected(); },
                                           [&view](SettingsProfileChoice choice) { view.setSelected(std::move(choice)); }},
            options, true);
        menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        menu->setFixedHeight(28);
        onRefresh([menu] { menu->refresh(); });
        row->addWidget(menu, 1);

        auto* actions = new QToolButton;
        actions->setObjectName("appSettings.profileActions");
        actions->setAccessibleName("Profile Actions");
        // When the icon theme lacks the symbol, an ellipsis character is set as text instead of
        // the icon.
        if (QIcon::hasThemeIcon(Icons::themeName("ellipsis")))
            actions->setIcon(Icons::symbol("ellipsis"));
        else
            actions->setText(QString::fromUtf8("\u2026"));
        actions->setAutoRaise(true);
        actions->setFixedSize(28, 28);
        actions->setPopupMode(QToolButton::InstantPopup);
        actions->setStyleSheet("QToolButton::menu-indicator { image: none; }");
        auto* items = new QMenu(actions);
        QAction* replace = items->addAction(QString::fromUtf8("Replace With Current Settings\u2026"));
        replace->setObjectName("appSettings.replaceProfile");
        connect(replace, &QAction::triggered, this, [&view] { view.replaceSelected(); });
        QAction* remove = items->addAction(QString::fromUtf8("Delete Profile\u2026"));
        remove->setObjectName("appSettings.deleteProfile");
        connect(remove, &QAction::triggered, this, [&view] { view.deleteSelected(); });
        actions->setMenu(items);
        // The whole menu button is disabled for Default, which has no stored profile behind it.
        // For a saved profile only Replace has further conditions, since it stores the current
        // settings; Delete works without a project and while the state is busy.
        onRefresh([&view, actions, replace] {
            const bool saved = view.selected().kind == SettingsProfileChoice::Kind::saved;
            actions->setEnabled(saved);
            actions->setToolTip(saved ? "Profile Actions" : "The Default profile cannot be replaced or deleted.");
            replace->setEnabled(view.hasProject() && !view.busy());
        });
        row->addWidget(actions);
        profile->contentLayout()->addWidget(line);
        layout->addWidget(profile);

        auto* apply = new InspectorGroup("Apply to Current Project", false, true);
        // Without a project the categories give way to a hint. The project's presence is part of
        // the shape, so opening or closing one swaps the two.
        if (!view.hasProject()) {
            auto* none = textLabel("Open a cue or show to apply or save profiles.", DS::textSecondary);
            none->setWordWrap(true);
            apply->contentLayout()->addWidget(none);
        } else {
            // A show's own name takes precedence; the cue name is the title only when a single cue
            // is open.
            const QString name = QString::fromStdString(state.show() ? state.show()->name : state.cueName());
            auto* title = textLabel(name, DS::textPrimary);
            title->setObjectName("appSettings.projectName");
            title->setToolTip(name);
            apply->contentLayout()->addWidget(title);
            // Adds one toggle for a category. It captures by reference because it runs only during
            // this build, but the callbacks it stores outlive the build, so they keep `part`,
            // `box` and `enabled` by value.
            auto category = [&](const QString& label, SettingsProfileParts part, const QString& help,
                                std::function<bool()> enabled) {
                auto* box = new AppearanceToggle(
                    label,
                    Binding<bool>{[&view, part] { return (view.parts().rawValue & part.rawValue) == part.rawValue; },
                                  [&view, part](bool on) { view.setPart(part, on); }},
                    false, help);
                onRefresh([box, enabled] {
                    box->refresh();
                    if (enabled)
                        box->setEnabled(enabled());
                });
                apply->contentLayout()->addWidget(box);
            };
            category(state.show() ? "Show Appearance" : "Appearance", SettingsProfileParts::appearance(),
                     "Overlay visibility, styling and labels. Applies to every cue in a show.", {});
            // A show without a loaded MIDI file counts as a project too, but has no cue to receive
            // these settings, so the toggle is then disabled while the other two remain usable.
            category("Cue Settings", SettingsProfileParts::cueSettings(),
                     "Timing, click and timeline settings for " + quoted(state.cueName()) +
                         ". Does not change MIDI, start timecode, names or events.",
                     [&state] { return state.midiParser() != nullptr; });
            category(exportTitle(), SettingsProfileParts::exportSettings(),
                     "Format settings for the export scope currently selected in Export.", {});
        }
        layout->addWidget(apply);

        auto* save = new InspectorGroup("Save Current Settings", false, true);
        auto* saveLine = new QWidget;
        auto* saveRow = new QHBoxLayout(saveLine);
        saveRow->setContentsMargins(0, 0, 0, 0);
        saveRow->setSpacing(10);
        auto* name = new DSTextField(DS::systemFont(13));
        name->setObjectName("appSettings.profileName");
        name->setPlaceholderText("Profile Name");
        name->setAccessibleName("Profile Name");
        // A rebuild creates a new field, so the text typed so far is restored from the sheet,
        // which outlives the rows.
        name->setText(view.newName());
        saveRow->addWidget(name, 1);
        auto* store = new WorkbenchButton("Save", false, false);
        store->setObjectName("appSettings.saveProfile");
        store->setToolTip(
            "Store current appearance, cue and export settings. Choose categories when applying the profile.");
        saveRow->addWidget(store);
        // textEdited is emitted for the user's typing but not for setText, so the refresh below
        // can write to the field without calling back into the sheet.
        connect(name, &QLineEdit::textEdited, this, [&view](const QString& text) { view.setNewName(text); });
        connect(name, &QLineEdit::returnPressed, this, [&view] { view.saveNew(); });
        connect(store, &QAbstractButton::clicked, this, [&view] { view.saveNew(); });
        onRefresh([&view, saveLine, name, store] {
            saveLine->setEnabled(view.hasProject() && !view.busy());
            // setText moves the cursor to the end and clears the undo history. Writing only on a
            // difference keeps typing in the middle of a name undisturbed; the difference arises
            // when a finished save has cleared the name.
            if (name->text() != view.newName())
                name->setText(view.newName());
            // Disabling the line also disables both of its children, so this adds just the
            // condition on the name: one made of spaces alone does not count.
            store->setEnabled(!view.newName().trimmed().isEmpty());
        });
        save->contentLayout()->addWidget(saveLine);
        layout->addWidget(save);
    }

    AppSettingsView& view_;
    AppState& state_;
};

// Lays out the tab strip, the scrolling body and the footer, then starts following the state. The
// strip and the footer lie outside the body, so refresh keeps them up to date rather than a
// rebuild.
AppSettingsView::AppSettingsView(AppState& state, QWidget* parent) : QDialog(parent), state_(state)
{
    QVBoxLayout* column = setUpSecondarySheet(*this, "appSettings", "App Settings", 540);
    setFixedHeight(540);
    ControlLabels::setTextColour(this, DS::textSecondary);

    auto* strip = new QWidget;
    strip->setAccessibleName("App Settings Section");
    auto* tabs = new QHBoxLayout(strip);
    tabs->setContentsMargins(8, 7, 8, 7);
    tabs->setSpacing(4);
    for (int i = 0; i < 2; ++i) {
        tabs_[i] = new WorkbenchInlineButton(i == 0 ? "General" : "Profiles", i == 0, strip);
        tabs_[i]->setObjectName(QString("appSettings.tab.%1").arg(i));
        // The index is captured by value and becomes the tab number that the body compares: 0
        // builds General, 1 builds Profiles.
        connect(tabs_[i], &QAbstractButton::clicked, this, [this, i] { setTab(i); });
        tabs->addWidget(tabs_[i], 1);
    }
    column->addWidget(strip);
    column->addWidget(dividerLine(DS::divider));

    // The sheet's height is fixed, so rows that do not fit are reached by vertical scrolling. The
    // body takes the width of the viewport, and the horizontal bar is turned off.
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inset = new QWidget;
    auto* insetLayout = new QVBoxLayout(inset);
    insetLayout->setContentsMargins(24, 12, 24, 12);
    // Must come before the body is created, because the body builds its rows at once and would
    // otherwise start from the names as they were before the reload.
    state_.refreshSavedSettingsProfileNames();
    body_ = new Body(*this, state_);
    insetLayout->addWidget(body_);
    scroll_->setWidget(inset);
    column->addWidget(scroll_, 1);

    auto* footer = new SecondaryWindowFooter;
    footer->actionsLayout()->addStretch(1);
    WorkbenchButton* close = footer->addButton("Close");
    close->setObjectName("appSettings.close");
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    apply_ = footer->addButton("Apply Profile", true);
    apply_->setObjectName("appSettings.apply");
    connect(apply_, &QAbstractButton::clicked, this, &AppSettingsView::applyProfile);
    setSheetButtons(*this, close); // applying a profile is asked for by its button alone
    column->addWidget(footer);

    connect(&state_, &AppState::objectWillChange, this, [this] {
        MainQueue::deliver(QPointer<AppSettingsView>(this), [](AppSettingsView& view) { view.refresh(); });
    });
    connect(&state_, &AppState::profileErrorChanged, this, [this] {
        MainQueue::deliver(QPointer<AppSettingsView>(this), [](AppSettingsView& view) { view.showProfileError(); });
    });
    refresh();
    // Names that could not be read on opening are reported at once.
    MainQueue::deliver(QPointer<AppSettingsView>(this), [](AppSettingsView& view) { view.showProfileError(); });
}

AppSettingsView::~AppSettingsView() = default;

QWidget* AppSettingsView::body() const
{
    return body_;
}

// Keeps a saved profile apart from the built-in one when their names differ at most in case: a
// saved "default" is shown as "default (Saved)", while "Default 2" stays as it is.
QString AppSettingsView::choiceTitle(const SettingsProfileChoice& choice)
{
    if (choice.kind == SettingsProfileChoice::Kind::factoryDefault)
        return "Default";
    const QString name = QString::fromStdString(choice.name);
    return name.compare("Default", Qt::CaseInsensitive) == 0 ? name + " (Saved)" : name;
}

// The new index must be stored before the two calls, since both read it: refresh marks the tab and
// shows or hides Apply Profile, and the body finds a changed shape and builds the other tab's
// rows.
void AppSettingsView::setTab(int tab)
{
    tab_ = tab;
    refresh();
    body_->updateNow();
}

// The selection is not part of the shape, so the rows stay and their refresh callbacks read it:
// the menu shows the new choice and the actions button is enabled or disabled.
void AppSettingsView::setSelected(SettingsProfileChoice choice)
{
    selected_ = std::move(choice);
    refresh();
    body_->updateNow();
}

// Updates just the body, where the Save button depends on the name. Nothing that refresh sets
// does, so it is not called.
void AppSettingsView::setNewName(const QString& name)
{
    newName_ = name;
    body_->updateNow();
}

// Sets or clears the bits of one category and leaves the others alone. If the set were 6 and the
// part 2, switching off gives 6 & ~2 = 4, and switching on again gives 4 | 2 = 6.
void AppSettingsView::setPart(SettingsProfileParts part, bool on)
{
    parts_.rawValue = on ? (parts_.rawValue | part.rawValue) : (parts_.rawValue & ~part.rawValue);
    refresh();
    body_->updateNow();
}

// Either a loaded MIDI file or a show is enough: a single cue has no show, and a show may have no
// MIDI loaded.
bool AppSettingsView::hasProject() const
{
    return state_.midiParser() != nullptr || state_.show().has_value();
}

bool AppSettingsView::busy() const
{
    return state_.isPlaying() || state_.isExporting() || state_.isSavingShow();
}

// Covers the tabs and the Apply Profile button. The button does not look at the selected profile,
// because Default can be applied like a saved one; it needs at least one category, an open project
// and an idle state.
void AppSettingsView::refresh()
{
    for (int i = 0; i < 2; ++i)
        tabs_[i]->setSelected(i == tab_);
    apply_->setVisible(tab_ == 1);
    apply_->setEnabled(!parts_.isEmpty() && hasProject() && !busy());
}

// Return in the name field leads here without passing the Save button, so a blank name has to be
// refused here as well.
void AppSettingsView::saveNew()
{
    const QString name = newName_.trimmed();
    if (name.isEmpty() || !hasProject() || busy())
        return;
    const std::string text = name.toStdString();
    const auto& saved = state_.savedSettingsProfileNames();
    // The comparison is exact, after trimming: " Tour " matches a saved "Tour" and leads to the
    // replacement question, while "tour" counts as a new name.
    if (std::find(saved.begin(), saved.end(), text) != saved.end()) {
        confirm(text, false);
        return;
    }
    // Only a successful save selects the new profile and empties the field. After a failure the
    // typed name remains, ready for another try.
    if (state_.saveSettingsProfile(text)) {
        selected_ = SettingsProfileChoice::saved(text);
        newName_.clear();
        refresh();
        body_->updateNow();
    }
}

// Default has no name to replace, so it is ignored here even though the disabled actions button
// already keeps the user from asking.
void AppSettingsView::replaceSelected()
{
    if (selected_.kind == SettingsProfileChoice::Kind::saved)
        confirm(selected_.name, false);
}

void AppSettingsView::deleteSelected()
{
    if (selected_.kind == SettingsProfileChoice::Kind::saved)
        confirm(selected_.name, true);
}

// Asks before a stored profile is overwritten or removed, then does it. It serves the actions menu
// and also saveNew, when the typed name is already taken.
void AppSettingsView::confirm(const std::string& name, bool deleting)
{
    UserInteraction::Alert alert;
    alert.title = deleting ? "Delete Profile?" : "Replace Profile?";
    alert.message = (deleting ? "Delete " + quoted(name) + "? This cannot be undone."
                              : "Replace " + quoted(name) + " with the current appearance, cue and export settings?")
                        .toStdString();
    // Cancel first, so Return never destroys a profile.
    alert.buttons = {"Cancel", deleting ? "Delete" : "Replace"};
    alert.style = deleting ? UserInteraction::AlertStyle::critical : UserInteraction::AlertStyle::warning;
    const QPointer<AppSettingsView> self(this);
    const int chosen = UserInteraction::current().runAlert(alert);
    // Buttons are counted from 0, so 1 is Delete or Replace and any other answer changes nothing.
    // The sheet may be destroyed while the question is open, so `self` is tested before a member
    // is used.
    if (!self || chosen != 1)
        return;
    if (deleting) {
        // The deleted profile was the selected one, so the selection falls back to Default instead
        // of naming a profile that is gone. If deleting fails, the selection stays. The
        // replacement branch tests the project and the busy state after the answer, since both can
        // change while the question is open.
        if (state_.deleteSettingsProfile(name))
            selected_ = SettingsProfileChoice::factoryDefault();
    } else if (hasProject() && !busy() && state_.saveSettingsProfile(name)) {
        selected_ = SettingsProfileChoice::saved(name);
        newName_.clear();
    }
    refresh();
    body_->updateNow();
}

// The sheet closes only when the profile was loaded; after a failure it stays open with the
// selection and categories unchanged.
void AppSettingsView::applyProfile()
{
    if (parts_.isEmpty() || !hasProject() || busy())
        return;
    if (state_.loadSettingsProfile(selected_, parts_))
        accept();
}

// Starts recovery again before asking for a checkpoint. The callback ignores its result because
// the warning rows depend on the state's recovery error, which is part of the body's shape.
void AppSettingsView::retryRecovery()
{
    state_.startProjectRecovery();
    state_.recordRecoveryCheckpoint(std::nullopt, [](bool) {});
}

// Closes the sheet before the action is delivered, so a file dialog opened by the action does not
// compete with it. The action is given the state and tied to its lifetime, not to the sheet's,
// because closing leads to the sheet's deletion.
void AppSettingsView::closeThen(std::function<void(AppState&)> action)
{
    reject();
    MainQueue::deliver(QPointer<AppState>(&state_), std::move(action));
}

void AppSettingsView::showProfileError()
{
    if (showingProfileError_ || !state_.profileError())
        return;
    // Stays set until the alert has ended and the error has been cleared, so that a further error
    // notice arriving meanwhile, or one caused by the clearing, does not open a second alert.
    showingProfileError_ = true;
    UserInteraction::Alert alert;
    alert.title = "Profile Unavailable";
    alert.message = *state_.profileError();
    alert.buttons = {"OK"};
    const QPointer<AppSettingsView> self(this);
    UserInteraction::current().runAlert(alert);
    state_.setProfileError(std::nullopt); // however the alert was closed
    if (self)
        showingProfileError_ = false;
}

void AppSettingsView::reject()
{
    QDialog::reject();
}

// QDialog's accept and reject both end here, so the flag is cleared in one place for Close, Escape
// and a successful apply. Without this the state would still ask for a sheet that is no longer
// visible.
void AppSettingsView::done(int result)
{
    QDialog::done(result);
    state_.setShowAppSettings(false);
}

AppSettingsPresenter::AppSettingsPresenter(AppState& state, QWidget* host) : QObject(host), state_(state), host_(host)
{
    connect(&state_, &AppState::showAppSettingsChanged, this, [this] { follow(); });
    // The flag may already be set when the presenter is created, and no change signal would follow
    // for that.
    follow();
}

// Brings the sheet in line with the flag; a call that finds both in agreement does nothing, so
// repeated notices are harmless.
void AppSettingsPresenter::follow()
{
    if (!state_.showAppSettings() && sheet_) {
        AppSettingsView* closing = sheet_;
        // Forgotten before it is hidden, so a nested call finds no sheet to close. Deletion is
        // deferred because the sheet's own done can still be running further up the call stack
        // when this is reached.
        sheet_ = nullptr;
        closing->hide();
        closing->deleteLater();
    }
    if (state_.showAppSettings() && !sheet_) {
        sheet_ = new AppSettingsView(state_, host_->window());
        // open shows the sheet modal to its window and returns at once, so the presenter goes on
        // following the flag while the sheet is visible.
        sheet_->open();
    }
}
