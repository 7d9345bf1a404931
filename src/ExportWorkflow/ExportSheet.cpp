/*
 * Builds the export dialog as a column of header, scrolling settings and action bar, and reports
 * export errors held by the state. Dismissal by Escape or the window's close button only calls the
 * host's close callback, so the host decides whether the sheet goes. Errors reach showFailure
 * through the main queue, both those signalled later and one already present at construction.
 */
#include "ExportWorkflow/ExportSheet.h"

#include "Controls/DS.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "ExportWorkflow/ExportPanel.h"
#include "Platform/MainQueue.h"
#include "Platform/UserInteraction.h"
#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"

#include <QCloseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

ExportSheet::ExportSheet(AppState& state, std::function<void()> close, std::function<void(const Uuid&)> reviewCue,
                         std::function<void(AppearanceElement)> reviewFont, QWidget* parent)
    : QDialog(parent), state_(state), close_(std::move(close))
{
    const QString scope = QString::fromStdString(state.show() ? state.show()->name : state.cueName());
    QVBoxLayout* column = setUpSecondarySheet(*this, QStringLiteral("exportSheet"), QStringLiteral("Export"), 560, scope);
    setFixedSize(560, 620);
    header_ = findChild<SecondaryWindowHeader*>();

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("export.scroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* margin = new QWidget;
    margin->setAutoFillBackground(false);
    auto* inner = new QVBoxLayout(margin);
    inner->setContentsMargins(24, 12, 24, 12);
    settings_ = new ExportSettingsView(state, state.referenceVideo(), std::move(reviewCue), std::move(reviewFont), margin);
    inner->addWidget(settings_);
    inner->addStretch(1);
    scroll_->setWidget(margin);
    column->addWidget(scroll_, 1);

    actions_ = new ExportActionBar(state, [this] { close_(); }, this);
    setSheetButtons(*this, actions_->closeButton(), actions_->exportButton());
    column->addWidget(actions_);

    connect(&state_, &AppState::exportErrorChanged, this, [this](const std::optional<std::string>& message) {
        if (message)
            MainQueue::deliver(QPointer<ExportSheet>(this), [](ExportSheet& sheet) { sheet.showFailure(); });
    });
    // An error set before the connection above sends no signal here, so it is looked up once. It
    // is delivered through the queue because the sheet is not yet visible in its constructor, and
    // showFailure would return without showing it.
    if (state_.exportError())
        MainQueue::deliver(QPointer<ExportSheet>(this), [](ExportSheet& sheet) { sheet.showFailure(); });
}

ExportSheet::~ExportSheet() = default;

void ExportSheet::reject()
{
    close_();
}

void ExportSheet::closeEvent(QCloseEvent* event)
{
    // The event is refused so that Qt does not hide the dialog itself; the host may still keep it
    // open.
    event->ignore();
    close_();
}

void ExportSheet::showFailure()
{
    if (alertShowing_ || !isVisible())
        return;
    // A message that arrives while the alert is up is shown next.
    while (const auto message = state_.exportError()) {
        alertShowing_ = true;
        UserInteraction::Alert alert;
        alert.title = "Export Failed";
        alert.message = *message;
        alert.buttons = {"OK"};
        UserInteraction::current().runAlert(alert);
        alertShowing_ = false;
        // If "B" replaced "A" while the alert for "A" was up, the loop goes round and shows "B".
        // Only a message that was shown and is still current is cleared.
        if (state_.exportError() != message)
            continue;
        state_.setExportError(std::nullopt);
    }
}
