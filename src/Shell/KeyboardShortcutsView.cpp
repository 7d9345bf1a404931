/*
 * Shows a searchable reference of shortcuts, built from a fixed table. Every change of the search
 * text runs rebuild(), which filters the table through visibleSections() and replaces all section
 * widgets. The constructor must create the search field, the section layout and the no-match label
 * before its first rebuild(), which uses all three. Escape is handled in two places: the event
 * filter covers the search field, and keyPressEvent covers key presses that reach the view itself.
 */
#include "Shell/KeyboardShortcutsView.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/DSTextField.h"
#include "Controls/InspectorSection.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/Icons.h"
#include "Workspace/CueBrowserLogic.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Both sides are folded the same way, so a query matches however either was typed, as far as the
// folding goes.
bool contains(const QString& text, const QString& query)
{
    return CueBrowserLogic::foldedForSearch(text).contains(CueBrowserLogic::foldedForSearch(query));
}

} // namespace

// Command and Option are Ctrl and Alt here, written as the menus show their shortcuts.
const std::vector<ShortcutReferenceSection>& KeyboardShortcutsView::table()
{
    // Built once on the first call, then returned by reference. The order here is the order on
    // screen, and a section title is searched as well as its rows.
    static const std::vector<ShortcutReferenceSection> sections{
        {"File",
         {{"Ctrl+I", "Import MIDI"}, {"Ctrl+O", "Open Project"}, {"Ctrl+S", "Save Project"}, {"Ctrl+E", "Export"},
          {"Ctrl+,", "App Settings"}}},
        {"Editor Playback",
         {{"Space", "Play / Pause"}, {"Return", "Return to Start"}, {u("← / →"), "Step Backward / Forward"}}},
        {"Cue Editor",
         {{"W / Y / G / R", "White / Yellow / Green / Red Streamer"}, {"P", "Add Punch"}, {"F", "Add Flutter"},
          {"Delete", "Delete Selected Events"}}},
        {"Click Events",
         {{"I / O", "Click In / Click Out at Playhead"}, {"3 / 4 / 5", "32nd / Sixteenth / Eighth Pulse"},
          {"6 / 7 / 8", "Quarter / Half / Whole Pulse"}, {"Shift + Note Value", "Dotted Pulse"},
          {"0", "Auto (Meter) Pulse"}}},
        {"Workspace",
         {{"Ctrl+Alt+1", "Show / Hide Cue List and Appearance"}, {"Ctrl+Alt+2", "Show / Hide Inspector"},
          {"Ctrl Scroll", "Zoom Timeline"}, {"Pinch", "Zoom Show Timeline"}, {"N", "Toggle Cue Timeline Snap"},
          {"K", "Toggle Click Monitoring"}}},
        {"Selection",
         {{"Shift Click", "Select Range"}, {"Ctrl Click", "Add / Remove From Selection"},
          {"Shift Drag", "Add Events With Marquee"}, {u("↑ / ↓"), "Move List Selection"},
          {u("Shift+↑ / Shift+↓"), "Extend List Selection"}, {"Delete", "Remove Selected Rows"}}},
        {"Fields and Dragging",
         {{"Return / Tab", "Apply Value"}, {"Shift+Tab", "Apply and Move Back"}, {"Esc", "Cancel Edit or Drag"},
          {u("↑ / ↓"), "Adjust Focused Number"}, {"Drag Label or Unit", "Adjust Number"},
          {"Ctrl / Shift", "Fine / Coarse Adjustment"}}},
        {"Overlay Position",
         {{"Arrow Keys", "Nudge Selected Element"}, {"Shift Arrow Keys", "Nudge in Larger Steps"},
          {"Shift Drag", "Constrain to One Axis"}}},
        {"Floating Overlay",
         {{"Ctrl+Alt+O", "Show / Hide Floating Overlay"}, {"Ctrl+Alt+Shift+O", "Edit Overlay Placement"},
          {"Arrow Keys", "Nudge With Placement Controls Focused"}, {"Shift Arrow Keys", "Nudge Ten Pixels"},
          {"Esc", "Cancel Placement Drag"}}},
        {"Edit",
         {{"Ctrl+A", "Select All"}, {"Ctrl+X", "Cut"}, {"Ctrl+C", "Copy"}, {"Ctrl+V", "Paste"}, {"Ctrl+Z", "Undo"},
          {"Ctrl+Shift+Z", "Redo"}}},
    };
    return sections;
}

std::vector<ShortcutReferenceSection> KeyboardShortcutsView::visibleSections(const QString& search)
{
    // Trimming first makes a query of spaces count as empty, so it shows the whole table.
    const QString query = search.trimmed();
    if (query.isEmpty())
        return table();
    std::vector<ShortcutReferenceSection> kept;
    for (const auto& section : table()) {
        // A match in the title keeps the section with all its rows, whether or not they match:
        // "Selection" keeps "Select Range" and the rest of that section.
        if (contains(section.title, query)) {
            kept.push_back(section);
            continue;
        }
        // Otherwise only matching rows stay, under the same title. "Zoom" leaves Workspace with
        // two rows, "Zoom Timeline" and "Zoom Show Timeline"; a section left with no rows is
        // dropped.
        ShortcutReferenceSection narrowed{section.title, {}};
        for (const auto& row : section.rows)
            if (contains(row.action, query) || contains(row.keys, query))
                narrowed.rows.push_back(row);
        if (!narrowed.rows.empty())
            kept.push_back(std::move(narrowed));
    }
    return kept;
}

KeyboardShortcutsView::KeyboardShortcutsView(QWidget* parent) : QWidget(parent)
{
    setObjectName("shortcuts.view");
    setMinimumSize(540, 540);
    setFont(DS::systemFont(13));
    paintBaseSurface(this, DS::textSecondary);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SecondaryWindowHeader("Keyboard Shortcuts", std::nullopt, this));

    auto* box = new QWidget(this);
    box->setObjectName("shortcuts\\.searchBox");
    // The rule names this one box because a bare QWidget rule would also put the border and
    // background on the label, field and button inside it.
    box->setStyleSheet(QString("QWidget#shortcuts\\.searchBox { background: %1; border: 1px solid %2; border-radius: 5px; }")
                           .arg(DS::surfaceDeep.name(), DS::border.name()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    auto* glass = new QLabel(box);
    glass->setPixmap(Icons::symbol("magnifyingglass").pixmap(QSize(14, 14), devicePixelRatioF()));
    row->addWidget(glass);
    search_ = new DSTextField(DS::systemFont(13), box);
    search_->setObjectName("shortcuts.search");
    search_->setPlaceholderText("Find a Command");
    search_->setAccessibleName("Find a Command");
    search_->setFrame(false);
    // The filter sees key presses before the field does, which lets Escape be handled in
    // eventFilter().
    search_->installEventFilter(this);
    row->addWidget(search_, 1);
    auto* clear = new QToolButton(box);
    clear->setObjectName("shortcuts.clear");
    clear->setAutoRaise(true);
    clear->setIcon(Icons::symbol("xmark.circle.fill"));
    clear->setToolTip("Clear Search");
    clear->setAccessibleName("Clear Search");
    // Hidden at first because the search starts empty; the textChanged handler below shows it.
    clear->hide();
    clear_ = clear;
    // Clearing the field emits textChanged, so the list and this button update without further
    // code here.
    connect(clear, &QToolButton::clicked, search_, &QLineEdit::clear);
    row->addWidget(clear);
    auto* boxHolder = new QVBoxLayout;
    boxHolder->setContentsMargins(24, 16, 24, 0);
    boxHolder->addWidget(box);
    column->addLayout(boxHolder);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent, since setWidget() below hands its ownership to the scroll area.
    sections_ = new QWidget;
    sectionsLayout_ = new QVBoxLayout(sections_);
    sectionsLayout_->setContentsMargins(24, 0, 24, 16);
    sectionsLayout_->setSpacing(0);
    noMatches_ = new QLabel("No Matching Commands", sections_);
    noMatches_->setAlignment(Qt::AlignCenter);
    noMatches_->setContentsMargins(0, 32, 0, 32);
    ControlLabels::setTextColour(noMatches_, DS::textSecondary);
    // The label and the stretch stay at the end of this layout for good; rebuild() inserts
    // sections in front of them. The stretch keeps a short list at the top.
    sectionsLayout_->addWidget(noMatches_);
    sectionsLayout_->addStretch(1);
    scroll->setWidget(sections_);
    column->addWidget(scroll, 1);

    auto* footer = new SecondaryWindowFooter(this);
    // The stretch at index 0 takes up the spare width ahead of the Close button.
    footer->actionsLayout()->insertStretch(0, 1);
    WorkbenchButton* closeButton = footer->addButton("Close");
    closeButton->setObjectName("shortcuts.close");
    connect(closeButton, &QAbstractButton::clicked, this, [this] { close(); });
    column->addWidget(footer);

    connect(search_, &QLineEdit::textChanged, this, [this] {
        // This tests the untrimmed text, so typed spaces can still be cleared although they filter
        // nothing.
        clear_->setVisible(!search_->text().isEmpty());
        rebuild();
    });
    // No textChanged has been emitted yet, so the first fill has to be asked for.
    rebuild();
}

// Titles from the latest rebuild, in screen order; empty when nothing matched.
QStringList KeyboardShortcutsView::shownSectionTitles() const
{
    return shownTitles_;
}

void KeyboardShortcutsView::rebuild()
{
    // Deleting at once, not later, also takes each section out of the layout, so the positions
    // counted from 0 below are right. The rows go with their section as its children.
    for (QWidget* section : shown_)
        delete section;
    shown_.clear();
    shownTitles_.clear();
    const auto sections = visibleSections(search_->text());
    // Counts up from the top of the layout. With three sections they take 0, 1 and 2, and the
    // no-match label moves to 3.
    int position = 0;
    for (const auto& section : sections) {
        auto* block = new InspectorSection(section.title, std::nullopt, sections_);
        for (const auto& entry : section.rows) {
            auto* line = new QWidget(block);
            line->setMinimumHeight(28);
            // Joins both labels into one name for screen readers, for example "Save Project,
            // Ctrl+S".
            line->setAccessibleName(entry.action + ", " + entry.keys);
            auto* layout = new QHBoxLayout(line);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(16);
            auto* action = new QLabel(entry.action, line);
            action->setObjectName("shortcuts.action");
            layout->addWidget(action, 1);
            auto* keys = new QLabel(entry.keys, line);
            keys->setObjectName("shortcuts.keys");
            ControlLabels::setTextColour(keys, DS::textPrimary);
            // The fixed width keeps the keys at their natural size while the action label, with
            // stretch 1, takes the rest of the row.
            keys->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            layout->addWidget(keys);
            block->contentLayout()->addWidget(line);
        }
        sectionsLayout_->insertWidget(position++, block);
        // Remembered only so the next rebuild can delete it; sections_ is the parent and owns it
        // until then.
        shown_.push_back(block);
        shownTitles_ << section.title;
    }
    noMatches_->setVisible(sections.empty());
}

// Hides QWidget::close(), which would close just this view when it sits inside a larger window.
// The call below goes through a QWidget pointer and so reaches Qt's own close(), not this one
// again.
void KeyboardShortcutsView::close()
{
    if (QWidget* window = this->window())
        window->close();
}

bool KeyboardShortcutsView::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the field clears a search, and closes the window when there is none.
    if (watched == search_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // With text in the field, a first Escape clears it and a second one closes the window.
        if (search_->text().isEmpty())
            close();
        else
            search_->clear();
        // Reporting the event as handled stops it here; passed on, the same key press could reach
        // keyPressEvent() and close the window right after clearing.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void KeyboardShortcutsView::keyPressEvent(QKeyEvent* event)
{
    // Reached when the focus is outside the search field, so it closes at once even while a search
    // is entered.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
