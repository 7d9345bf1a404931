#pragma once

// Kept from moc, whose parser cannot read the standard headers it brings.
#ifndef Q_MOC_RUN
#include "Overlay/AppearanceBinding.h"
#endif

#include <QWidget>

#include <functional>
#include <vector>

class AppearanceChoiceButton;
class AppearanceToggle;
class ColorWell;
class FontFamilyPicker;
class InspectorNumberField;
class QLabel;

// The editor of one overlay text's style: font, size, traits, colour (and opacity for the show
// texts), alignment, offsets and background. It keeps no copy of the style: every action reads the
// style from the binding, changes it and writes the whole record back, so each committed change
// is one undo step named after what changed.
class OverlayStyleEditor final : public QWidget {
    Q_OBJECT
public:
    OverlayStyleEditor(const QString& title, AppearanceBinding style, bool supportsOpacity, QWidget* parent = nullptr);

    // The style changed elsewhere (undo, the placement editor): every control reads it again.
    void refresh();

    // The offsets an editor shows: a style placed by fractions reads as offsets from the centre.
    static double shownOffsetX(const ShowOverlayStyle& style);
    static double shownOffsetY(const ShowOverlayStyle& style);
    // The warning under the font for a family that is not installed; empty when it is.
    static QString missingFontWarning(const std::string& fontName);

    FontFamilyPicker* fontPicker() const { return font_; }
    QLabel* fontWarning() const { return warning_; }
    // The face drawn in place of a family that is not installed; hidden when there is none.
    QLabel* fontFace() const { return face_; }
    InspectorNumberField* sizeField() const { return size_; }
    AppearanceChoiceButton* traitButton(const QString& title) const;
    AppearanceChoiceButton* alignmentButton(bool horizontal, const QString& value) const;
    InspectorNumberField* offsetField(bool horizontal) const { return horizontal ? offsetX_ : offsetY_; }
    ColorWell* textColorWell() const { return textColor_; }
    InspectorNumberField* textOpacityField() const { return textOpacity_; }
    AppearanceToggle* backgroundToggle() const { return backgroundToggle_; }
    QWidget* backgroundColorRow() const { return backgroundRow_; }
    ColorWell* backgroundColorWell() const { return backgroundColor_; }
    InspectorNumberField* backgroundOpacityField() const { return backgroundOpacity_; }

private:
    // Reads the current style, lets `change` edit it and writes it back as one change.
    void write(const std::function<void(ShowOverlayStyle&)>& change);
    QWidget* colorAndOpacity(const QString& label, bool background, ColorWell*& well, InspectorNumberField*& opacity,
                             bool withOpacity);
    QWidget* alignment(const QString& title, const std::vector<QString>& values, bool horizontal);
    QWidget* offset(const QString& axis, bool horizontal);

    QString title_;
    AppearanceBinding style_;
    std::vector<std::function<void()>> refreshers_;

    FontFamilyPicker* font_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* face_ = nullptr;
    InspectorNumberField* size_ = nullptr;
    std::vector<AppearanceChoiceButton*> traits_;
    std::vector<AppearanceChoiceButton*> horizontal_;
    std::vector<AppearanceChoiceButton*> vertical_;
    InspectorNumberField* offsetX_ = nullptr;
    InspectorNumberField* offsetY_ = nullptr;
    ColorWell* textColor_ = nullptr;
    InspectorNumberField* textOpacity_ = nullptr;
    AppearanceToggle* backgroundToggle_ = nullptr;
    QWidget* backgroundRow_ = nullptr;
    ColorWell* backgroundColor_ = nullptr;
    InspectorNumberField* backgroundOpacity_ = nullptr;
};
