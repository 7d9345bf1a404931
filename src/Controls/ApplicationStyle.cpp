/*
 * Wraps the Fusion style and changes three things: the palette, which controls take focus from a
 * click, and how the focus rectangle is drawn. install() puts the style and then its palette on
 * the application; Qt afterwards calls polish() for widgets and drawPrimitive() while painting.
 * What is not handled here goes on to Fusion.
 */
#include "Controls/ApplicationStyle.h"

#include "Controls/DS.h"
#include "Platform/Icons.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

ApplicationStyle::ApplicationStyle()
    : QProxyStyle(QStyleFactory::create("Fusion"))
{
}

QPalette ApplicationStyle::tokenPalette()
{
    QPalette palette;
    // Fills all three colour groups, Disabled included, so a role without an override below looks
    // the same in each.
    const auto setBoth = [&palette](QPalette::ColorRole role, const QColor& color) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
        palette.setColor(QPalette::Disabled, role, color);
    };
    setBoth(QPalette::Window, DS::surfaceBase);
    setBoth(QPalette::WindowText, DS::textPrimary);
    setBoth(QPalette::Base, DS::surfaceControl);
    setBoth(QPalette::AlternateBase, DS::surfaceRaised);
    setBoth(QPalette::ToolTipBase, DS::surfaceRaised);
    setBoth(QPalette::ToolTipText, DS::textPrimary);
    setBoth(QPalette::PlaceholderText, DS::textTertiary);
    setBoth(QPalette::Text, DS::textPrimary);
    setBoth(QPalette::Button, DS::surfaceControl);
    setBoth(QPalette::ButtonText, DS::textSecondary);
    setBoth(QPalette::BrightText, DS::destructive);
    setBoth(QPalette::Light, DS::borderStrong);
    setBoth(QPalette::Midlight, DS::borderHover);
    setBoth(QPalette::Mid, DS::border);
    setBoth(QPalette::Dark, DS::surfaceDeep);
    setBoth(QPalette::Shadow, QColor(Qt::black));
    setBoth(QPalette::Highlight, DS::accent);
    setBoth(QPalette::HighlightedText, DS::textPrimary);
    setBoth(QPalette::Link, DS::accentIndicator);
    setBoth(QPalette::LinkVisited, DS::accentIndicator);
    // These overrides must come after the setBoth() calls, which write the Disabled group as well
    // and would replace them.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                            QPalette::HighlightedText, QPalette::PlaceholderText})
        palette.setColor(QPalette::Disabled, role, DS::textDisabled);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, DS::surfacePressed);
    return palette;
}

void ApplicationStyle::install(QApplication& application)
{
    // The application takes ownership of the style.
    application.setStyle(new ApplicationStyle);
    Icons::useInstalledThemeAsFallback();
    application.setPalette(tokenPalette());
}

QPalette ApplicationStyle::standardPalette() const
{
    // Code that asks the style for its palette gets the same colours that install() sets.
    return tokenPalette();
}

void ApplicationStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    auto* combo = qobject_cast<QComboBox*>(widget);
    // An editable combo box is left out, because a click must still put the text cursor in its
    // field.
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
                         (combo && !combo->isEditable());
    // StrongFocus and WheelFocus contain both the Tab and the click bit and become TabFocus; plain
    // ClickFocus becomes NoFocus. A policy without the click bit stays as it is. A policy set
    // after the widget was polished is not adjusted until it is polished again.
    if (control && (widget->focusPolicy() & Qt::ClickFocus))
        widget->setFocusPolicy(widget->focusPolicy() & Qt::TabFocus ? Qt::TabFocus : Qt::NoFocus);
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const
{
    // Returns after drawing, so that Fusion's own focus rectangle is not added on top.
    if (element == PE_FrameFocusRect) {
        // The accent ring: 2 points wide, corner radius 4.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(DS::accentIndicator, 2.0));
        painter->setBrush(Qt::NoBrush);
        // The inset of 1 is half the line's width: in a rectangle of 100 by 30 the path is 98 by
        // 28, and the line's outer edge meets the rectangle's edge without crossing it.
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 4, 4);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
