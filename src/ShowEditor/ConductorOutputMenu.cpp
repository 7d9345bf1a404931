/*
 * Puts commands for the two display windows into a menu and hangs that menu on a toolbar button.
 * The commands keep no record of what is open: each click asks AppState and then opens or closes.
 * In the other direction, refresh() copies the state into the titles and the check mark. It runs
 * at construction, each time the menu is about to show and when the keep-on-top setting changes.
 */
#include "ShowEditor/ConductorOutputMenu.h"

#include "Controls/AccentFocusRing.h"
#include "Controls/DS.h"
#include "Overlay/FloatingOverlayControls.h"
#include "Platform/Icons.h"
#include "State/AppState.h"

#include <QMenu>

// The menu is the QObject parent, so this object and its connections go when the menu does. Only a
// reference to the state is kept, so the state must outlive the menu.
ConductorOutputActions::ConductorOutputActions(AppState& state, QMenu& menu, const QString& idPrefix)
    : QObject(&menu), state_(state)
{
    conductor_ = menu.addAction(QStringLiteral("Open Conductor Window"));
    conductor_->setObjectName(idPrefix + ".conductor");
    // Whether to open or close is decided from the state at the click, not from the title, which
    // may date from when the menu opened.
    connect(conductor_, &QAction::triggered, this, [this] {
        if (state_.isDisplayOpen(false))
            state_.closeDisplay(false);
        else
            state_.openDisplay(false, nullptr, state_.conductorKeepOnTop(), false);
    });
    audience_ = menu.addAction(QStringLiteral("Open Audience Window"));
    audience_->setObjectName(idPrefix + ".audience");
    connect(audience_, &QAction::triggered, this, [this] {
        if (state_.isDisplayOpen(true))
            state_.closeDisplay(true);
        else
            state_.openDisplay(true, nullptr, false, false);
    });
    keepOnTop_ = menu.addAction(QStringLiteral("Keep Conductor on Top"));
    keepOnTop_->setObjectName(idPrefix + ".keepConductorOnTop");
    keepOnTop_->setCheckable(true);
    // setChecked() in refresh() emits toggled as well, so the comparison keeps a value just read
    // from the state from being written back to it.
    connect(keepOnTop_, &QAction::toggled, this, [this](bool on) {
        if (state_.conductorKeepOnTop() != on)
            state_.setConductorKeepOnTop(on);
    });
    connect(&state_, &AppState::conductorKeepOnTopChanged, this, &ConductorOutputActions::refresh);
    menu.addSeparator();
    floating_ = new FloatingOverlayActions(state_.floatingOverlay(), menu, idPrefix);
    connect(&menu, &QMenu::aboutToShow, this, &ConductorOutputActions::refresh);
    refresh();
}

void ConductorOutputActions::refresh()
{
    // An open window is closed by the item that opened it.
    conductor_->setText(state_.isDisplayOpen(false) ? QStringLiteral("Close Conductor Window")
                                                    : QStringLiteral("Open Conductor Window"));
    audience_->setText(state_.isDisplayOpen(true) ? QStringLiteral("Close Audience Window")
                                                  : QStringLiteral("Open Audience Window"));
    keepOnTop_->setChecked(state_.conductorKeepOnTop());
}

ConductorOutputMenu::ConductorOutputMenu(AppState& state, QWidget* parent) : QToolButton(parent)
{
    setObjectName("show.displayOutput");
    setText(QStringLiteral("Display Output"));
    setIcon(Icons::symbol(QStringLiteral("display")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setAccessibleName(QStringLiteral("Display Output"));
    AccentFocusRing::attachOnFocus(this);
    setToolTip(QStringLiteral("Conductor, Audience and Floating Overlay Windows"));
    setFont(DS::systemFont(13, QFont::Medium));
    setFixedHeight(32);
    setStyleSheet(QStringLiteral("QToolButton { color: %1; padding: 0 9px; border: none; }"
                                 "QToolButton::menu-indicator { image: none; }")
                      .arg(DS::textSecondary.name()));

    // The button owns the menu and the menu owns the actions object, so deleting the button
    // removes all three.
    auto* menu = new QMenu(this);
    actions_ = new ConductorOutputActions(state, *menu, QStringLiteral("show.displayOutput"));
    setMenu(menu);
}
