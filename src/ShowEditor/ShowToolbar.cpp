/*
 * Builds the controls once in the constructor, after which refresh() only fills, shows, hides and
 * enables them from what AppState holds. Clicks travel the other way, as calls on the state, and
 * the state's change signal schedules the next refresh. The centre pieces stay outside the row
 * layout and are placed by hand, so refresh() and resizeEvent() both end in placeCentre().
 */
#include "ShowEditor/ShowToolbar.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/Icons.h"
#include "ShowEditor/ActSelector.h"
#include "ShowEditor/ConductorOutputMenu.h"
#include "State/AppState.h"
#include "Workspace/WorkspaceEditorSelector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>
#include <QVBoxLayout>

namespace {

QLabel* label(const QFont& font, const QColor& color, QWidget* parent)
{
    return ControlLabels::makeLabel(QString(), font, color, parent);
}

} // namespace

ShowToolbar::ShowToolbar(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("workspace.toolbar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(78, 0, 16, 0);
    row->setSpacing(12);

    identity_ = new QWidget(this);
    identity_->setObjectName("workspace.identity");
    identity_->setAccessibleName(QStringLiteral("workspace.identity"));
    identity_->setMinimumWidth(90);
    identity_->setMaximumWidth(300);
    auto* lines = new QVBoxLayout(identity_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    title_ = label(DS::systemFont(14, QFont::DemiBold), DS::textPrimary, identity_);
    title_->setObjectName("workspace.identity.title");
    lines->addWidget(title_);
    count_ = label(DS::systemFont(12), DS::textTertiary, identity_);
    count_->setObjectName("workspace.identity.count");
    lines->addWidget(count_);
    actsHost_ = new QWidget(identity_);
    auto* actsRow = new QHBoxLayout(actsHost_);
    actsRow->setContentsMargins(0, 0, 0, 0);
    acts_ = new ActSelector(state_, true, actsHost_);
    actsRow->addWidget(acts_);
    actsRow->addStretch(1);
    lines->addWidget(actsHost_);
    row->addWidget(identity_, 0, Qt::AlignVCenter);

    row->addSpacing(8);
    row->addStretch(1);

    createShow_ = new WorkbenchInlineButton(QStringLiteral("Create Show"), false, this);
    createShow_->setObjectName("workspace.createShow");
    connect(createShow_, &QAbstractButton::clicked, this, [this] { state_.ensureShow(); });
    row->addWidget(createShow_, 0, Qt::AlignVCenter);

    output_ = new ConductorOutputMenu(state_, this);
    row->addWidget(output_, 0, Qt::AlignVCenter);

    export_ = new WorkbenchInlineButton(QStringLiteral("Export\u2026"), false, this);
    export_->setObjectName("workspace.export");
    export_->setIcon(Icons::symbol(QStringLiteral("square.and.arrow.up")));
    // A fresh id makes every click a new value, so repeated requests can be told apart.
    connect(export_, &QAbstractButton::clicked, this, [this] { state_.setExportRequest(Uuid::random()); });
    row->addWidget(export_, 0, Qt::AlignVCenter);

    cueEditor_ = label(DS::systemFont(13, QFont::Medium), DS::textSecondary, this);
    cueEditor_->setObjectName("workspace.cueEditorTitle");
    cueEditor_->setText(QStringLiteral("Cue Editor"));
    cueEditor_->adjustSize();
    // This already runs refresh(), which dereferences the labels and buttons, so it has to come
    // after all of them are made.
    setEditorSelector(new WorkspaceEditorSelector(state_, this));

    // The signal is sent while the old value is still stored, so calling refresh() directly here
    // would show outdated state.
    connect(&state_, &AppState::objectWillChange, this, [this] { refresher_.schedule(); });
    refresh();
}

QString ShowToolbar::cueCountText(std::size_t count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" Cue") : QStringLiteral(" Cues"));
}

// Replaces the centre switch: a different earlier one is deleted later, the same one is kept, and
// null leaves the centre without a switch. Moving a widget to a new parent hides it, and the
// closing refresh() sets its visibility again.
void ShowToolbar::setEditorSelector(QWidget* selector)
{
    if (selector_ && selector_ != selector)
        selector_->deleteLater();
    selector_ = selector;
    if (selector_) {
        selector_->setParent(this);
        selector_->setFixedSize(220, 28);
    }
    refresh();
}

void ShowToolbar::refresh()
{
    const auto& show = state_.show();
    const QString name = QString::fromStdString(show ? show->name : state_.cueName());
    title_->setText(name);
    title_->setToolTip(name);
    const ShowAct* act = show ? show->activeAct() : nullptr;
    // With two or more acts the picker takes the place of the cue count; a show with one act shows
    // the count.
    const bool picker = show && show->acts.size() >= 2;
    count_->setVisible(show && !picker);
    if (act)
        count_->setText(cueCountText(act->cues.size()));
    actsHost_->setVisible(picker);
    createShow_->setVisible(!show);
    export_->setEnabled(!state_.isSavingShow());
    cueEditor_->setVisible(!show);
    if (selector_)
        selector_->setVisible(show.has_value());
    // Disabling the toolbar also disables its children, whatever was set on them above.
    setEnabled(!state_.isExporting());
    placeCentre();
}

void ShowToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCentre();
}

void ShowToolbar::mousePressEvent(QMouseEvent* event)
{
    QWindow* handle = window()->windowHandle();
    // The window handle is null until the native window exists, and startSystemMove() returns
    // false where the platform cannot move windows; the press then gets the default handling.
    if (event->button() == Qt::LeftButton && handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Centres both pieces in the whole toolbar, not in the space the row leaves free: at a width of
// 1000 the 220 wide switch starts at x = 390. They can overlap the row's widgets, hence the
// raise().
void ShowToolbar::placeCentre()
{
    for (QWidget* centre : {static_cast<QWidget*>(cueEditor_), selector_.data()}) {
        if (!centre)
            continue;
        const QSize size = centre == cueEditor_ ? cueEditor_->sizeHint() : QSize(220, 28);
        centre->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
        centre->raise();
    }
}
