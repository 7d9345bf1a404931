/*
 * Creates one clickable row for each overlay element in the constructor, then only shows, hides,
 * selects and marks those same rows. Changes in the app state or the presentation lead to
 * follow(), which reads both afresh. A click runs the other way: choose() asks for open edits to
 * be committed, brings up the appearance page, then sets the element on the presentation. Rows and
 * marks are stored under the element's numeric value, so display order and storage order are
 * independent.
 */
#include "Workspace/AppearanceLayersList.h"

#include "Controls/DividerLine.h"
#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/Icons.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Workspace/WorkspacePresentation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Gives the display order and drives the loops below. Each value must convert to an index below
// 10, the size of rows_ and hiddenMarks_; an element left out would keep a null row there.
constexpr std::array elements{AppearanceElement::counter,   AppearanceElement::cueName,    AppearanceElement::timecode,
                              AppearanceElement::nextCue,   AppearanceElement::countdown,  AppearanceElement::streamers,
                              AppearanceElement::punches,   AppearanceElement::strikeZone, AppearanceElement::blackBars,
                              AppearanceElement::preview};

QWidget* groupRule(QWidget* parent)
{
    return spacedDividerLine(DS::divider, 8, parent);
}

QLabel* tertiaryIcon(const QString& symbol, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::symbol(symbol).pixmap(QSize(14, 14), parent->devicePixelRatioF()));
    label->setFixedWidth(18);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

QString AppearanceLayersList::symbol(AppearanceElement element)
{
    switch (element) {
    case AppearanceElement::counter: return "number";
    case AppearanceElement::cueName: return "textformat";
    case AppearanceElement::timecode: return "clock";
    case AppearanceElement::nextCue: return "text.line.first.and.arrowtriangle.forward";
    case AppearanceElement::countdown: return "timer";
    case AppearanceElement::streamers: return "rectangle.trailinghalf.inset.filled";
    case AppearanceElement::punches: return "circle";
    case AppearanceElement::strikeZone: return "line.3.horizontal";
    case AppearanceElement::blackBars: return "rectangle.topthird.inset.filled";
    case AppearanceElement::preview: return "rectangle";
    }
    return {};
}

AppearanceLayersList::AppearanceLayersList(AppState& state, WorkspacePresentation& presentation, QWidget* parent)
    : QWidget(parent), state_(state), presentation_(presentation)
{
    setObjectName("navigator.layers");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    for (AppearanceElement element : elements) {
        if (element == AppearanceElement::streamers || element == AppearanceElement::preview)
            column->addWidget(groupRule(this));
        const QString name = QString::fromUtf8(std::string(toString(element)).c_str());
        auto* row = new WorkbenchListRow(false, this);
        row->setObjectName("layers.row");
        row->setAccessibleName("Edit " + name + " Appearance");
        auto* content = new QWidget(row);
        // The content lies over the button, so it must let mouse events through for the row to
        // receive its clicks.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        content->setFixedHeight(34);
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(10, 0, 10, 0);
        line->setSpacing(10);
        line->addWidget(tertiaryIcon(symbol(element), content));
        auto* text = new QLabel(name, content);
        text->setFont(DS::systemFont(13));
        line->addWidget(text, 1);
        auto* hidden = tertiaryIcon("eye.slash", content);
        hidden->setObjectName("layers.hidden");
        line->addWidget(hidden);
        row->contentLayout()->addWidget(content);
        connect(row, &QAbstractButton::clicked, this, [this, element] { choose(element); });
        column->addWidget(row);
        rows_[static_cast<std::size_t>(element)] = row;
        hiddenMarks_[static_cast<std::size_t>(element)] = hidden;
    }
    column->addStretch(1);
    // The state announces a change before making it: follow once it is made, once per turn.
    connect(&state_, &AppState::objectWillChange, this, [this] {
        if (followPending_)
            return;
        followPending_ = true;
        // The flag is cleared before follow(), so a change announced during it queues another
        // pass. Three announcements in one turn give one pass, and Qt drops the queued call if
        // this list is destroyed first.
        QMetaObject::invokeMethod(this, [this] {
            followPending_ = false;
            follow();
        }, Qt::QueuedConnection);
    });
    connect(&presentation_, &WorkspacePresentation::changed, this, [this] { follow(); });
    follow();
}

// Tests isHidden(), which reports only a row's own hiding; isVisible() would also be false for
// rows whose tab is not showing.
std::vector<AppearanceElement> AppearanceLayersList::listedElements() const
{
    std::vector<AppearanceElement> listed;
    for (AppearanceElement element : elements)
        if (!row(element)->isHidden())
            listed.push_back(element);
    return listed;
}

void AppearanceLayersList::follow()
{
    const bool showOpen = state_.show().has_value();
    for (AppearanceElement element : elements) {
        const auto index = static_cast<std::size_t>(element);
        WorkbenchListRow* row = rows_[index];
        row->setVisible(showOpen || !needsShow(element));
        row->setSelected(presentation_.appearanceElement() == element);
        // Three outcomes: with no value there is neither mark nor description, true gives
        // "Visible", and false gives the mark, "Hidden" and the tooltip. An empty optional does
        // not compare equal to false.
        const auto visible = state_.appearanceIsVisible(element);
        hiddenMarks_[index]->setVisible(visible == false);
        row->setAccessibleDescription(!visible ? QString() : *visible ? "Visible" : "Hidden");
        row->setToolTip(visible == false ? "Hidden in Preview and Exports" : QString());
    }
}

// Either step can refuse, and the selected element then stays as it was.
void AppearanceLayersList::choose(AppearanceElement element)
{
    if (!DocumentEditing::requestCommit())
        return;
    if (!presentation_.showAppearance(false))
        return;
    presentation_.setAppearanceElement(element);
}
