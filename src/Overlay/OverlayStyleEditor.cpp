/*
 * Builds an inspector panel that edits one text style through a binding. Each control reads its
 * value from the binding and sends a change to one write step, which copies the style, alters the
 * copy, stores it and refreshes the panel. While the panel is built, each control that shows style
 * data registers a small refresh function, and the list of these is what brings the panel in line
 * with the style. The controls hold no style of their own, so after a change made elsewhere the
 * owner has to call the refresh.
 */
#include "Overlay/OverlayStyleEditor.h"

#include "Controls/AppearanceChoice.h"
#include "Controls/AppearanceToggle.h"
#include "Controls/ColorWell.h"
#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorRows.h"
#include "Controls/InspectorSection.h"
#include "Controls/WarningLine.h"
#include "Overlay/OverlayTypography.h"
#include "Overlay/ShowOverlayRenderer.h"
#include "Platform/Icons.h"
#include "Project/VelmoraProject.h"
#include "Workspace/FontFamilyPicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>

namespace {

// Shared setup of the number fields: the bounds, step, suffix and width vary, while two decimals,
// the stepper and the reserved suffix space are common to them.
InspectorNumberField::Options numberOptions(double lower, double upper, double step, const QString& suffix, int width)
{
    InspectorNumberField::Options options;
    options.lower = lower;
    options.upper = upper;
    options.step = step;
    options.precision = 2;
    options.suffix = suffix;
    options.reserveSuffixSpace = true;
    options.fieldWidth = width;
    options.showsStepper = true;
    return options;
}

QLabel* tertiaryLabel(const QString& text)
{
    return ControlLabels::makeLabel(text, DS::systemFont(13), DS::textTertiary);
}

} // namespace

// Builds the groups from top to bottom and fills the refresh list alongside. The refresh functions
// capture `this` and plain widget pointers, which stay valid because the layouts hand the widgets
// to this editor as their Qt ancestor.
OverlayStyleEditor::OverlayStyleEditor(const QString& title, AppearanceBinding style, bool supportsOpacity, QWidget* parent)
    : QWidget(parent), title_(title), style_(std::move(style))
{
    setObjectName("overlayStyleEditor");
    setFont(DS::systemFont(13));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Text: font, size, traits and colour.
    auto* text = new InspectorGroup("Text", false, true);
    font_ = new FontFamilyPicker(Binding<QString>{[this] { return QString::fromStdString(style_.get().fontName); },
                                                  [this](const QString& family) {
                                                      write([&](ShowOverlayStyle& s) { s.fontName = family.toStdString(); });
                                                  }});
    font_->setFixedSize(194, 28);
    text->contentLayout()->addWidget(new InspectorField("Font", font_));
    refreshers_.push_back([this] { font_->followSelection(); });

    auto* warningRow = new WarningLine;
    warningRow->setObjectName("overlayStyle.fontWarning");
    warning_ = warningRow->label();
    text->contentLayout()->addWidget(warningRow);
    // The whole row is hidden, not just its label, so that an available font leaves no blank line.
    refreshers_.push_back([this, warningRow] {
        const QString message = missingFontWarning(style_.get().fontName);
        warning_->setText(message);
        warningRow->setVisible(!message.isEmpty());
    });
    // A family that is not installed but has a metric-compatible face names the face drawn.
    face_ = tertiaryLabel(QString());
    face_->setObjectName("overlayStyle.fontFace");
    face_->setWordWrap(true);
    text->contentLayout()->addWidget(face_);
    refreshers_.push_back([this] {
        const std::string family = style_.get().fontName;
        const QString standIn = OverlayTypography::standInFace(family);
        // An empty family name is given as Arial in the sentence, so the message still names a
        // font.
        face_->setText(standIn.isEmpty() ? QString()
                                         : "Drawn with " + standIn + ", which has the measures of " +
                                               QString::fromStdString(family.empty() ? "Arial" : family) + ".");
        face_->setVisible(!standIn.isEmpty());
    });

    // The bounds limit what the field offers, 4 to 250 points.
    size_ = new InspectorNumberField(
        title + " Size",
        Binding<double>{[this] { return style_.get().fontSize; },
                        [this](double size) { write([size](ShowOverlayStyle& s) { s.fontSize = size; }); }},
        numberOptions(4, 250, 1, "pt", 64));
    auto* sizeRow = new InspectorField("Size", size_);
    sizeRow->setToolTip(QString::fromUtf8("Point size on the 1920 \u00d7 1080 canvas. All text layers use the same scale."));
    text->contentLayout()->addWidget(sizeRow);
    refreshers_.push_back([this] { size_->boundValueChanged(); });

    auto* traits = new InspectorControlGroup;
    // Each trait is a pointer to a bool member of the style, so one loop body serves all three.
    // The title doubles as the button's object name, by which traitButton finds it.
    const struct {
        const char* title;
        const char* symbol;
        bool ShowOverlayStyle::*field;
    } traitList[] = {{"Bold", "bold", &ShowOverlayStyle::bold},
                     {"Italic", "italic", &ShowOverlayStyle::italic},
                     {"Underline", "underline", &ShowOverlayStyle::underline}};
    for (const auto& trait : traitList) {
        // Copied out of the array, which ends with the constructor while the click and refresh
        // functions live on.
        bool ShowOverlayStyle::*field = trait.field;
        auto* button = new AppearanceChoiceButton(QString(), false, true);
        button->setObjectName(trait.title);
        std::optional<QFont> letterFont;
        if (QIcon::hasThemeIcon(Icons::themeName(trait.symbol))) {
            button->setIcon(Icons::symbol(trait.symbol));
        } else {
            // Without the theme's text-format icons the letter itself shows the trait.
            button->setText(QString(QChar(trait.title[0])));
            QFont letter = button->font();
            letter.setBold(field == &ShowOverlayStyle::bold);
            letter.setItalic(field == &ShowOverlayStyle::italic);
            letter.setUnderline(field == &ShowOverlayStyle::underline);
            letterFont = letter;
        }
        button->setToolTip(trait.title);
        button->setAccessibleName(trait.title);
        button->setCheckable(true);
        // Flips the stored value instead of taking the button's checked state, so the style stays
        // the source and the refresh that follows sets the button from it.
        connect(button, &QAbstractButton::clicked, this,
                [this, field] { write([field](ShowOverlayStyle& s) { s.*field = !(s.*field); }); });
        // Signals are blocked while the button is brought in line, so a refresh is not announced
        // as a toggle. The letter font is set again after the selection, so the trait stays
        // visible in the letter at every refresh.
        refreshers_.push_back([this, button, field, letterFont] {
            const bool on = style_.get().*field;
            const QSignalBlocker blocker(button);
            button->setChecked(on);
            button->setSelected(on);
            if (letterFont)
                button->setFont(*letterFont);
            button->setAccessibleDescription(on ? "On" : "Off");
        });
        traits->contentLayout()->addWidget(button);
        traits_.push_back(button);
    }
    text->contentLayout()->addWidget(new InspectorField("Style", traits));
    // The colour and opacity pointers are filled in by the call; the text opacity stays null when
    // the style does not support opacity.
    text->contentLayout()->addWidget(
        new InspectorField("Color", colorAndOpacity("Text", false, textColor_, textOpacity_, supportsOpacity)));
    column->addWidget(text);

    // Alignment: choosing one snaps that axis's offset to 0.
    auto* alignmentGroup = new InspectorGroup("Alignment", false, true);
    alignmentGroup->contentLayout()->addWidget(
        new InspectorField("Horizontal", alignment("Horizontal", {"Left", "Center", "Right"}, true)));
    alignmentGroup->contentLayout()->addWidget(
        new InspectorField("Vertical", alignment("Vertical", {"Top", "Center", "Bottom"}, false)));
    column->addWidget(alignmentGroup);

    // Position and background open and close per text, remembered between launches.
    auto* position = new RememberedInspectorGroup("Position", "appearance." + title + ".position", false);
    auto* offsets = new QWidget;
    offsets->setToolTip("Offsets from the selected alignment. Positive X moves right; positive Y moves up.");
    offsets->setMinimumHeight(32);
    auto* offsetLine = new QHBoxLayout(offsets);
    offsetLine->setContentsMargins(0, 0, 0, 0);
    offsetLine->setSpacing(16);
    offsetLine->addWidget(offset("X", true));
    offsetLine->addStretch(1);
    offsetLine->addWidget(offset("Y", false));
    position->contentLayout()->addWidget(offsets);
    column->addWidget(position);

    auto* background = new RememberedInspectorGroup("Background", "appearance." + title + ".background", false);
    backgroundToggle_ = new AppearanceToggle(
        "Enabled",
        Binding<bool>{[this] { return style_.get().backgroundEnabled; },
                      [this](bool on) { write([on](ShowOverlayStyle& s) { s.backgroundEnabled = on; }); }},
        false);
    background->contentLayout()->addWidget(backgroundToggle_);
    refreshers_.push_back([this] { backgroundToggle_->refresh(); });
    // The background gets an opacity field whatever `supportsOpacity` says; that flag concerns the
    // text alone.
    backgroundRow_ = new InspectorField("Color", colorAndOpacity("Background", true, backgroundColor_, backgroundOpacity_, true));
    background->contentLayout()->addWidget(backgroundRow_);
    // Disabling the background just hides the row. Its colour and opacity stay in the style and
    // return when it is enabled again.
    refreshers_.push_back([this] { backgroundRow_->setVisible(style_.get().backgroundEnabled); });
    column->addWidget(background);

    // Must come last: the refresh functions use member widgets that are created throughout the
    // constructor.
    refresh();
}

// Runs the refresh functions in the order they were registered, each reading the style from the
// binding again.
void OverlayStyleEditor::refresh()
{
    for (const auto& refresher : refreshers_)
        refresher();
}

// The single path by which the controls change the style. It works on a full copy, so fields that
// `change` leaves alone keep their values, and the refresh afterwards shows what the binding then
// holds. That also updates controls the edit touched indirectly, such as the offset field after an
// alignment click.
void OverlayStyleEditor::write(const std::function<void(ShowOverlayStyle&)>& change)
{
    ShowOverlayStyle style = style_.get();
    change(style);
    style_.set(style);
    refresh();
}

// A stored offset wins; otherwise the fraction is turned into a distance from the canvas centre: x
// 0.75 gives 0.25 * 1920 = 480.
double OverlayStyleEditor::shownOffsetX(const ShowOverlayStyle& style)
{
    return style.offsetX.value_or((style.x - 0.5) * 1920);
}

// The subtraction is the other way round than for x, because the fraction grows downwards and the
// offset upwards: y 0.25 gives 270, above the centre.
double OverlayStyleEditor::shownOffsetY(const ShowOverlayStyle& style)
{
    return style.offsetY.value_or((0.5 - style.y) * 1080);
}

// An empty result means the font is available, and the constructor hides the warning row on it.
QString OverlayStyleEditor::missingFontWarning(const std::string& fontName)
{
    if (OverlayTypography::isAvailable(fontName))
        return {};
    return QString::fromUtf8("\u201c") + QString::fromStdString(fontName) +
           QString::fromUtf8("\u201d is unavailable. Using the system font.");
}

// Makes one row for either the text or the background and returns it without a parent, for the
// caller to place. `well` and `opacity` are references to the editor's members and receive the new
// controls.
QWidget* OverlayStyleEditor::colorAndOpacity(const QString& label, bool background, ColorWell*& well,
                                             InspectorNumberField*& opacity, bool withOpacity)
{
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Choosing the member once lets the reading and writing functions carry the pointer instead of
    // testing `background` on each call.
    std::string ShowOverlayStyle::*hex = background ? &ShowOverlayStyle::backgroundHex : &ShowOverlayStyle::colorHex;
    // The colour is read strictly and written as #RRGGBB; the well edits no alpha.
    well = new ColorWell(title_ + " " + label + " Color",
                         Binding<QColor>{[this, hex] { return ShowOverlayRenderer::color(style_.get().*hex); },
                                         [this, hex](const QColor& color) {
                                             const std::string text = VelmoraProject::hexString(color);
                                             write([&](ShowOverlayStyle& s) { s.*hex = text; });
                                         }},
                         false);
    row->addWidget(well);
    ColorWell* shown = well;
    refreshers_.push_back([shown] { shown->refresh(); });
    row->addStretch(1);
    // Set before the test so that the member is null, not left over, when no opacity field is
    // made.
    opacity = nullptr;
    if (withOpacity) {
        // The style holds a fraction and the field shows a percentage: 0.35 appears as 35, and an
        // entry of 40 is stored as 0.4.
        double ShowOverlayStyle::*fraction = background ? &ShowOverlayStyle::backgroundOpacity : &ShowOverlayStyle::opacity;
        opacity = new InspectorNumberField(
            title_ + " " + label + " Opacity",
            Binding<double>{[this, fraction] { return style_.get().*fraction * 100; },
                            [this, fraction](double percent) {
                                write([&](ShowOverlayStyle& s) { s.*fraction = percent / 100; });
                            }},
            numberOptions(0, 100, 1, "%", 60));
        opacity->setToolTip("Opacity");
        row->addWidget(opacity);
        InspectorNumberField* field = opacity;
        refreshers_.push_back([field] { field->boundValueChanged(); });
    }
    return line;
}

// Makes the row of choices for one axis. The buttons are kept in a list per axis because both axes
// have a value named Center, so the object name alone would not tell them apart.
QWidget* OverlayStyleEditor::alignment(const QString& title, const std::vector<QString>& values, bool horizontal)
{
    auto* group = new InspectorControlGroup;
    group->setAccessibleName(title);
    auto& buttons = horizontal ? horizontal_ : vertical_;
    for (const QString& value : values) {
        auto* button = new AppearanceChoiceButton(value, false, true);
        button->setObjectName(value);
        button->setAccessibleName(title + " " + value);
        button->setCheckable(true);
        const std::string chosen = value.toStdString();
        // Setting the offset along with the alignment matters because the old offset was measured
        // from another edge or from the centre. Clicking the choice already selected also returns
        // the offset to 0.
        connect(button, &QAbstractButton::clicked, this, [this, chosen, horizontal] {
            write([&](ShowOverlayStyle& s) {
                (horizontal ? s.alignH : s.alignV) = chosen;
                (horizontal ? s.offsetX : s.offsetY) = 0.0;
            });
        });
        refreshers_.push_back([this, button, value, horizontal] {
            const ShowOverlayStyle style = style_.get();
            // An axis without an alignment is placed by its fraction, yet Center is shown as
            // selected for it, in keeping with the offset field, which then counts from the
            // centre.
            const std::string current = (horizontal ? style.alignH : style.alignV).value_or("Center");
            const bool selected = current == value.toStdString();
            const QSignalBlocker blocker(button);
            // A checkable button toggles itself when clicked, so a second click on the selected
            // choice would uncheck it; the refresh after the write checks it again.
            button->setChecked(selected);
            button->setSelected(selected);
        });
        group->contentLayout()->addWidget(button);
        buttons.push_back(button);
    }
    return group;
}

// Makes the labelled offset field of one axis. It shows a value even when the style stores no
// offset, by way of shownOffsetX and shownOffsetY.
QWidget* OverlayStyleEditor::offset(const QString& axis, bool horizontal)
{
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(tertiaryLabel(axis));
    // The first offset edit of a proportionally placed text centres it on that axis.
    auto* field = new InspectorNumberField(
        title_ + " " + axis + " Offset",
        Binding<double>{[this, horizontal] {
                            const ShowOverlayStyle style = style_.get();
                            return horizontal ? shownOffsetX(style) : shownOffsetY(style);
                        },
                        [this, horizontal](double value) {
                            write([&](ShowOverlayStyle& s) {
                                (horizontal ? s.offsetX : s.offsetY) = value;
                                // The number shown for an unaligned axis counts from the canvas
                                // centre, so Center is the alignment that keeps its meaning: x
                                // 0.75 shows 480, and an edit to 490 stores offset 490 with
                                // Center. An alignment already chosen is kept.
                                auto& align = horizontal ? s.alignH : s.alignV;
                                if (!align)
                                    align = "Center";
                            });
                        }},
        numberOptions(-2000, 2000, 0.1, "px", 76));
    row->addWidget(field);
    (horizontal ? offsetX_ : offsetY_) = field;
    refreshers_.push_back([field] { field->boundValueChanged(); });
    return cell;
}

// Looks up a trait by its exact title, such as Bold, and gives null when there is none.
AppearanceChoiceButton* OverlayStyleEditor::traitButton(const QString& title) const
{
    for (AppearanceChoiceButton* button : traits_)
        if (button->objectName() == title)
            return button;
    return nullptr;
}

// Searches the list of the given axis alone and gives null for a value that axis does not offer,
// such as Top on the horizontal one.
AppearanceChoiceButton* OverlayStyleEditor::alignmentButton(bool horizontal, const QString& value) const
{
    for (AppearanceChoiceButton* button : horizontal ? horizontal_ : vertical_)
        if (button->objectName() == value)
            return button;
    return nullptr;
}
