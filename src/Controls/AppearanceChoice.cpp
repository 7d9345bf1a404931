/*
 * Works out the font, size and colours of one button in a group of choices. Selection sets the
 * font weight and picks one of two colour sets; within a set, lookFor() decides by the interaction
 * state alone and changes nothing in the button.
 */
#include "Controls/AppearanceChoice.h"

#include "Controls/DS.h"

AppearanceChoiceButton::AppearanceChoiceButton(const QString& text, bool selected, bool connected, QWidget* parent)
    : WorkbenchStyledButton(4, parent), selected_(selected), connected_(connected)
{
    setText(text);
    setFont(DS::systemFont(13, selected ? QFont::Medium : QFont::Normal));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(28);
}

void AppearanceChoiceButton::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    // sizeHint() measures with the current font, so the preferred width can change with the
    // selection.
    setFont(DS::systemFont(13, selected ? QFont::Medium : QFont::Normal));
    update();
}

WorkbenchStyle::Look AppearanceChoiceButton::lookFor(const WorkbenchStyle::Interaction& state) const
{
    WorkbenchStyle::Look look;
    // No base fill means a connected button shows its surroundings at rest, yet it still fills on
    // hover and press.
    const std::optional<QColor> base = connected_ ? std::nullopt : std::optional<QColor>(DS::surfaceControl);
    if (selected_) {
        look.fill = !state.enabled ? DS::controlOn
                    : state.pressed ? DS::controlOnPressed
                    : state.hovered ? DS::controlOnHover
                                    : DS::controlOn;
        look.border = DS::controlOnBorder;
    } else {
        // The order of the tests matters: disabled wins over everything, and pressed wins over
        // hovered, as a pressed button is usually hovered too.
        look.fill = !state.enabled ? base : state.pressed ? DS::surfacePressed : state.hovered ? DS::surfaceHover : base;
        look.border = connected_ ? std::nullopt : std::optional<QColor>(DS::border);
    }
    look.label = !state.enabled ? DS::textDisabled : selected_ ? DS::textPrimary : DS::textSecondary;
    look.opacity = state.enabled ? 1.0 : 0.4;
    return look;
}

QSize AppearanceChoiceButton::sizeHint() const
{
    const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text());
    const int iconWidth = icon().isNull() ? 0 : iconSize().width();
    // Text 40 wide without an icon gives 56; text 8 wide would give 24 and is raised to 28.
    return {std::max(28, textWidth + iconWidth + 16), 28};
}

QSize AppearanceChoiceButton::minimumSizeHint() const
{
    return {24, 28};
}
