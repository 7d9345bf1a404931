/*
 * Shows a pending event import as a sheet: columns are assigned to roles while the resulting
 * events, or the first failure, are listed below. A choice in a column menu writes the mapping and
 * calls refreshPreview, which converts the whole table again and sets the failure text, the list
 * and the add button from that one result. Adding repeats the conversion before it hands the
 * events to the app state. The sheet does not close itself: cancelling clears the pending request,
 * and the presenter, which follows that request, takes the sheet down or opens the next one.
 */
#include "VisualEvents/EventImportView.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorRows.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Both widths serve the heading line and the header sections of the preview list, so the two stay
// lined up.
constexpr int kindColumnWidth = 76;
constexpr int timecodeColumnWidth = 125;

// The heading line over the preview list, in the list's three columns.
QWidget* columnsLine(const QString& kind, const QString& label, const QString& timecode, const QFont& font,
                     const QColor& colour)
{
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto text = [&](const QString& value) { return ControlLabels::makeLabel(value, font, colour); };
    QLabel* kindText = text(kind);
    kindText->setFixedWidth(kindColumnWidth);
    QLabel* labelText = text(label);
    labelText->setToolTip(label);
    labelText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // one line, cut at the column
    QLabel* timecodeText = text(timecode);
    timecodeText->setFixedWidth(timecodeColumnWidth);
    timecodeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(kindText);
    layout->addWidget(labelText, 1);
    layout->addWidget(timecodeText);
    return line;
}

} // namespace

// One line per previewed event: its kind, its label on one line (the whole label as its help text) and its
// timecode cell with monospaced digits, in the columns of the heading line.
class EventImportView::PreviewModel final : public QAbstractTableModel {
public:
    PreviewModel(QFont font, QObject* parent) : QAbstractTableModel(parent), font_(std::move(font))
    {
        digits_ = font_;
        digits_.setFamily("monospace");
        // The style hint lets Qt choose another fixed-pitch font where no family goes by the name
        // above.
        digits_.setStyleHint(QFont::Monospace);
    }

    void setEvents(std::vector<DelimitedEvents::Event> events)
    {
        // The reset makes the view drop its indexes before the rows are swapped, as the new list
        // may have any length.
        beginResetModel();
        events_ = std::move(events);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // A valid parent is a row, and rows have no children. Without the zero the tree view would
        // take each line for a branch that holds the whole list again.
        return parent.isValid() ? 0 : static_cast<int>(events_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }

    QString text(int row, int column) const
    {
        // The row must lie within the current events. Both callers keep to that: data takes its
        // index from the view, and previewLines counts up to rowCount.
        const DelimitedEvents::Event& event = events_[static_cast<std::size_t>(row)];
        switch (column) {
        case 0:
            return QString::fromUtf8(DelimitedEvents::text(event.kind).data());
        case 1:
            return QString::fromStdString(event.label);
        default:
            return QString::fromStdString(event.timecode);
        }
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return text(index.row(), index.column());
        // Only the label can be cut at its column, so only the label has a tool tip.
        case Qt::ToolTipRole:
            return index.column() == 1 ? QVariant(text(index.row(), 1)) : QVariant();
        case Qt::FontRole:
            return index.column() == 2 ? digits_ : font_;
        case Qt::ForegroundRole:
            return DS::textPrimary;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(index.column() == 2 ? Qt::AlignRight | Qt::AlignVCenter
                                                           : Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::SizeHintRole:
            // The width is 0 because the header sections set the column widths. The height is
            // taken from font_ for all columns, since the view uses one height for the whole list.
            return QSize(0, QFontMetrics(font_).height() + lineSpacing); // the lines stand 8 points apart
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled; }

private:
    static constexpr int lineSpacing = 8;
    QFont font_;
    QFont digits_;
    std::vector<DelimitedEvents::Event> events_;
};

std::optional<EventImportView::Preview> EventImportView::preview(const EventImportRequest& request,
                                                                 const DelimitedEvents::Mapping& mapping,
                                                                 const AppState& app)
{
    // A role that is not mapped (-1) or an index past the headers gives no result at all, which is
    // different from a failure: the sheet then shows neither a list nor a message.
    if (mapping.timecode < 0 || static_cast<std::size_t>(mapping.timecode) >= request.table.headers.size())
        return std::nullopt;
    const double fps = rawValue(app.projectFrameRate());
    // A project timecode that cannot be read counts as origin 0. With an origin of 3600 seconds, a
    // row whose timecode stands for 3605 seconds gets the time 5.
    const double origin = ShowTimecode::seconds(app.smpteTimecode, fps).value_or(0);
    Preview result;
    try {
        result.events = DelimitedEvents::events(request.table, mapping, fps, origin);
        // The ID check needs converted events, so it comes second. It stands inside the try so
        // that a ParseError from it is shown like one from the conversion.
        app.validateImportedIDs(result.events);
    } catch (const DelimitedEvents::ParseError& error) {
        // The events are already filled when the ID check is what throws; clearing them keeps a
        // failure from ever coming with events.
        result.events.clear();
        result.failure = error.message();
    }
    return result;
}

// The suggested mapping is read from the member request_, as the parameter has been moved from by
// then. This relies on the class declaring request_, mapping_ and showIDs_ in that order.
EventImportView::EventImportView(AppState& app, EventImportRequest request, QWidget* parent)
    : QDialog(parent), app_(app), request_(std::move(request)), mapping_(request_.suggestedMapping()),
      showIDs_(mapping_.id >= 0)
{
    auto* layout = setUpSecondarySheet(*this, "eventImportSheet", "Import Cue Events", 560, QString::fromStdString(app_.cueName()));

    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(24, 24, 24, 24);
    formLayout->setSpacing(12);
    // A choice in these menus calls refreshPreview, which uses the failure label, the list and the
    // add button made further down. No choice may therefore be set before the constructor has
    // built them all.
    timecodeMenu_ = column("Timecode", &DelimitedEvents::Mapping::timecode, "Choose Column");
    kindMenu_ = column("Type", &DelimitedEvents::Mapping::kind, "Streamer (Default)");
    labelMenu_ = column("Label", &DelimitedEvents::Mapping::label, "None");
    formLayout->addWidget(new SetupFormRow("Timecode", timecodeMenu_));
    formLayout->addWidget(new SetupFormRow("Type", kindMenu_));
    formLayout->addWidget(new SetupFormRow("Label", labelMenu_));

    // The ID column stays mapped while its group is collapsed.
    idsDisclosure_ = new QToolButton;
    idsDisclosure_->setText("Event IDs");
    idsDisclosure_->setToolTip("Optional source IDs prevent importing the same event twice.");
    idsDisclosure_->setAccessibleName("Event IDs");
    idsDisclosure_->setCheckable(true);
    // The group starts open only when a header was recognised as the ID column.
    idsDisclosure_->setChecked(showIDs_);
    idsDisclosure_->setAutoRaise(true);
    idsDisclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    idsDisclosure_->setArrowType(showIDs_ ? Qt::DownArrow : Qt::RightArrow);
    idsContent_ = new QWidget;
    auto* idsLayout = new QVBoxLayout(idsContent_);
    idsLayout->setContentsMargins(0, 8, 0, 0);
    idMenu_ = column("ID", &DelimitedEvents::Mapping::id, "None");
    idsLayout->addWidget(new SetupFormRow("ID", idMenu_));
    idsContent_->setVisible(showIDs_);
    connect(idsDisclosure_, &QToolButton::toggled, this, [this](bool expanded) {
        showIDs_ = expanded;
        idsDisclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        idsContent_->setVisible(expanded);
        adjustSize();
    });
    formLayout->addWidget(idsDisclosure_);
    formLayout->addWidget(idsContent_);

    failure_ = new QLabel;
    failure_->setObjectName("eventImportFailure");
    failure_->setWordWrap(true);
    ControlLabels::setTextColour(failure_, DS::warning);
    formLayout->addWidget(failure_);

    list_ = new QWidget;
    auto* listBox = new QVBoxLayout(list_);
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(8);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    listBox->addWidget(divider);
    QFont heading = DS::systemFont(13, QFont::Medium);
    listBox->addWidget(columnsLine("Type", "Label", "Timecode", heading, DS::textSecondary));
    previewModel_ = new PreviewModel(font(), this);
    previewList_ = new QTreeView;
    previewList_->setObjectName("eventImportPreview");
    previewList_->setModel(previewModel_);
    previewList_->setFixedHeight(180);
    previewList_->setFrameShape(QFrame::NoFrame);
    // The bar takes its room at any length of list, so the label column keeps its width when the
    // events outgrow the view.
    previewList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    previewList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    previewList_->setHeaderHidden(true);
    previewList_->setRootIsDecorated(false);
    previewList_->setUniformRowHeights(true);
    previewList_->setSelectionMode(QAbstractItemView::NoSelection);
    previewList_->setFocusPolicy(Qt::NoFocus);
    previewList_->setIndentation(0);
    previewList_->setAutoFillBackground(false);
    previewList_->viewport()->setAutoFillBackground(false);
    QHeaderView* columns = previewList_->header();
    // The last section is the timecode; stretching it would override its fixed width, and the
    // label column is the one that takes up the spare room.
    columns->setStretchLastSection(false);
    columns->setMinimumSectionSize(0);
    columns->setSectionResizeMode(0, QHeaderView::Fixed);
    columns->setSectionResizeMode(1, QHeaderView::Stretch);
    columns->setSectionResizeMode(2, QHeaderView::Fixed);
    columns->resizeSection(0, kindColumnWidth);
    columns->resizeSection(2, timecodeColumnWidth);
    listBox->addWidget(previewList_);
    formLayout->addWidget(list_);
    layout->addWidget(form);

    auto* footer = new SecondaryWindowFooter;
    footer->actionsLayout()->addStretch(1);
    WorkbenchButton* cancel = footer->addButton("Cancel");
    add_ = footer->addButton("Add Events", true);
    connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    connect(add_, &QAbstractButton::clicked, this, [this] { addEvents(); });
    setSheetButtons(*this, cancel, add_);
    layout->addWidget(footer);

    // Events of the cue may change under the sheet; the ID check follows them.
    connect(&app_, &AppState::activeStreamersChanged, this, [this] { refreshPreview(); });
    connect(&app_, &AppState::activePunchesChanged, this, [this] { refreshPreview(); });
    connect(&app_, &AppState::activeFluttersChanged, this, [this] { refreshPreview(); });
    // Must stay last: it touches the widgets made above and gives the sheet its first state.
    refreshPreview();
}

// Builds the menu of one role. The role is a pointer to a member of Mapping, so one body serves
// all the roles, and an option's value is its header index, with -1 for the leading unmapped
// entry. An empty header is named by its position counted from 1, so index 2 reads "Column 3".
InspectorMenu* EventImportView::column(const QString& title, int DelimitedEvents::Mapping::*role, const QString& unmapped)
{
    auto* menu = new InspectorMenu(title + " Column");
    std::vector<std::pair<QString, int>> options{{unmapped, -1}};
    for (std::size_t index = 0; index < request_.table.headers.size(); ++index) {
        const std::string& header = request_.table.headers[index];
        options.emplace_back(header.empty() ? QString("Column %1").arg(index + 1) : QString::fromStdString(header),
                             static_cast<int>(index));
    }
    menu->configure(Binding<int>{[this, role] { return mapping_.*role; },
                                 [this, role](int value) {
                                     mapping_.*role = value;
                                     refreshPreview();
                                 }},
                    std::move(options));
    menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return menu;
}

// There are three outcomes. Without a usable timecode column both the message and the list are
// hidden; a failure shows its message alone; otherwise the list is shown, and the add button also
// needs at least one event, since a table may have headers but no rows.
void EventImportView::refreshPreview()
{
    const std::optional<Preview> result = preview(request_, mapping_, app_);
    failure_->setVisible(result && result->failure);
    failure_->setText(result && result->failure ? QString::fromStdString(*result->failure) : QString());
    const bool listed = result && !result->failure;
    list_->setVisible(listed);
    add_->setEnabled(listed && !result->events.empty());
    // Emptying the model when nothing is listed keeps rows of an earlier mapping from staying
    // behind in the hidden list.
    previewModel_->setEvents(listed ? result->events : std::vector<DelimitedEvents::Event>());
    adjustSize();
}

std::vector<std::vector<QString>> EventImportView::previewLines() const
{
    std::vector<std::vector<QString>> lines;
    // isHidden asks about the list itself, so the lines can also be read while the sheet is not on
    // screen, where isVisible would be false.
    if (list_->isHidden())
        return lines;
    for (int row = 0; row < previewModel_->rowCount(QModelIndex()); ++row)
        lines.push_back({previewModel_->text(row, 0), previewModel_->text(row, 1), previewModel_->text(row, 2)});
    return lines;
}

void EventImportView::addEvents()
{
    // Converted afresh instead of kept from the last refresh, so the frame rate, origin and IDs of
    // this moment count. The check below repeats the button's condition because the method is
    // public and can be called without the button.
    const std::optional<Preview> result = preview(request_, mapping_, app_);
    if (!result || result->failure || result->events.empty())
        return;
    app_.importEvents(result->events, request_);
}

void EventImportView::reject()
{
    // The base class's reject is left out on purpose of order: the request is cleared first, and
    // the presenter then removes the sheet. Escape also arrives here, as QDialog turns it into
    // reject.
    app_.setEventImport(std::nullopt);
}

EventImportPresenter::EventImportPresenter(AppState& app, QWidget* host)
    : QObject(host), app_(app), host_(host)
{
    connect(&app_, &AppState::eventImportChanged, this, [this] { follow(); });
    // A request may be pending before the presenter exists, and the signal alone would miss it.
    follow();
}

void EventImportPresenter::follow()
{
    const std::optional<EventImportRequest>& request = app_.eventImport();
    // Requests are told apart by id, so a repeated signal for the same one leaves the sheet and
    // its chosen columns alone. A different request closes the old sheet here and opens its own in
    // the block below, within one call.
    if (sheet_ && (!request || request->id != sheet_->requestID())) {
        EventImportView* closing = sheet_;
        sheet_ = nullptr;
        closing->hide();
        // Deletion waits for the event loop, because the change may come from the sheet's own
        // reject or addEvents, which is then still running.
        closing->deleteLater();
    }
    if (request && !sheet_) {
        sheet_ = new EventImportView(app_, *request, host_->window());
        // open shows the sheet modal to its window and returns at once, so follow does not block.
        sheet_->open();
    }
}
