#include "ShowEditor/ConductorOutputMenu.h"

#include "Controls/DS.h"
#include "Overlay/FloatingOverlayControls.h"
#include "Platform/Icons.h"
#include "State/AppState.h"

#include <QMenu>

ConductorOutputMenu::ConductorOutputMenu(AppState& state, QWidget* parent) : QToolButton(parent), state_(state)
{
    setObjectName("show.displayOutput");
    setText(QStringLiteral("Display Output"));
    setIcon(Icons::symbol(QStringLiteral("display")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setAccessibleName(QStringLiteral("Display Output"));
    setToolTip(QStringLiteral("Conductor, Audience and Floating Overlay Windows"));
    setFont(DS::systemFont(13, QFont::Medium));
    setFixedHeight(32);
    setStyleSheet(QStringLiteral("QToolButton { color: %1; padding: 0 9px; border: none; }"
                                 "QToolButton::menu-indicator { image: none; }")
                      .arg(DS::textSecondary.name()));

    auto* menu = new QMenu(this);
    conductor_ = menu->addAction(QStringLiteral("Open Conductor Window"));
    connect(conductor_, &QAction::triggered, this,
            [this] { state_.openDisplay(false, nullptr, state_.conductorKeepOnTop(), false); });
    audience_ = menu->addAction(QStringLiteral("Open Audience Window"));
    connect(audience_, &QAction::triggered, this, [this] { state_.openDisplay(true, nullptr, false, false); });
    keepOnTop_ = menu->addAction(QStringLiteral("Keep Conductor on Top"));
    keepOnTop_->setCheckable(true);
    connect(keepOnTop_, &QAction::toggled, this, [this](bool on) {
        if (state_.conductorKeepOnTop() != on)
            state_.setConductorKeepOnTop(on);
    });
    connect(menu, &QMenu::aboutToShow, this, [this] { keepOnTop_->setChecked(state_.conductorKeepOnTop()); });
    connect(&state_, &AppState::conductorKeepOnTopChanged, this, [this] { keepOnTop_->setChecked(state_.conductorKeepOnTop()); });
    keepOnTop_->setChecked(state_.conductorKeepOnTop());
    menu->addSeparator();
    floating_ = new FloatingOverlayActions(state_.floatingOverlay(), *menu);
    // The menu bar owns these keys; the same keys here would make both ambiguous.
    floating_->toggleAction()->setShortcut(QKeySequence());
    floating_->editAction()->setShortcut(QKeySequence());
    setMenu(menu);
}
