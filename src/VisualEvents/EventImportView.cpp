#include "VisualEvents/EventImportView.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorRows.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kindColumnWidth = 76;
constexpr int timecodeColumnWidth = 125;

QWidget* columnsLine(const QString& kind, const QString& label, const QString& timecode, const QFont& font,
                     const QColor& colour, bool monospacedTimecode)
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
    if (monospacedTimecode) {
        QFont digits = font;
        digits.setFamily("monospace");
        digits.setStyleHint(QFont::Monospace);
        timecodeText->setFont(digits);
    }
    layout->addWidget(kindText);
    layout->addWidget(labelText, 1);
    layout->addWidget(timecodeText);
    return line;
}

} // namespace

std::optional<EventImportView::Preview> EventImportView::preview(const EventImportRequest& request,
                                                                 const DelimitedEvents::Mapping& mapping,
                                                                 const AppState& app)
{
    if (mapping.timecode < 0 || static_cast<std::size_t>(mapping.timecode) >= request.table.headers.size())
        return std::nullopt;
    const double fps = rawValue(app.projectFrameRate());
    const double origin = ShowTimecode::seconds(app.smpteTimecode, fps).value_or(0);
    Preview result;
    try {
        result.events = DelimitedEvents::events(request.table, mapping, fps, origin);
        app.validateImportedIDs(result.events);
    } catch (const DelimitedEvents::ParseError& error) {
        result.events.clear();
        result.failure = error.message();
    }
    return result;
}

EventImportView::EventImportView(AppState& app, EventImportRequest request, QWidget* parent)
    : QDialog(parent), app_(app), request_(std::move(request)), mapping_(request_.suggestedMapping()),
      showIDs_(mapping_.id >= 0)
{
    auto* layout = setUpSecondarySheet(*this, "eventImportSheet", "Import Cue Events", 560, QString::fromStdString(app_.cueName()));

    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(24, 24, 24, 24);
    formLayout->setSpacing(12);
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
    listBox->addWidget(columnsLine("Type", "Label", "Timecode", heading, DS::textSecondary, false));
    auto* scroll = new QScrollArea;
    scroll->setFixedHeight(180);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* lines = new QWidget;
    listLayout_ = new QVBoxLayout(lines);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    listLayout_->addStretch(1);
    scroll->setWidget(lines);
    listBox->addWidget(scroll);
    formLayout->addWidget(list_);
    layout->addWidget(form);

    auto* footer = new SecondaryWindowFooter;
    footer->actionsLayout()->addStretch(1);
    WorkbenchButton* cancel = footer->addButton("Cancel");
    add_ = footer->addButton("Add Events", true);
    connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    connect(add_, &QAbstractButton::clicked, this, [this] { addEvents(); });
    layout->addWidget(footer);

    // Events of the cue may change under the sheet; the ID check follows them.
    connect(&app_, &AppState::activeStreamersChanged, this, [this] { refreshPreview(); });
    connect(&app_, &AppState::activePunchesChanged, this, [this] { refreshPreview(); });
    connect(&app_, &AppState::activeFluttersChanged, this, [this] { refreshPreview(); });
    refreshPreview();
}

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

void EventImportView::refreshPreview()
{
    const std::optional<Preview> result = preview(request_, mapping_, app_);
    failure_->setVisible(result && result->failure);
    failure_->setText(result && result->failure ? QString::fromStdString(*result->failure) : QString());
    const bool listed = result && !result->failure;
    list_->setVisible(listed);
    while (listLayout_->count() > 1) {
        QLayoutItem* item = listLayout_->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (listed) {
        int at = 0;
        for (const DelimitedEvents::Event& event : result->events)
            listLayout_->insertWidget(at++, columnsLine(QString::fromUtf8(DelimitedEvents::text(event.kind).data()),
                                                       QString::fromStdString(event.label),
                                                       QString::fromStdString(event.timecode), font(), DS::textPrimary,
                                                       true));
    }
    add_->setEnabled(listed && !result->events.empty());
    adjustSize();
}

std::vector<std::vector<QString>> EventImportView::previewLines() const
{
    std::vector<std::vector<QString>> lines;
    if (list_->isHidden())
        return lines;
    for (int i = 0; i < listLayout_->count(); ++i) {
        QWidget* line = listLayout_->itemAt(i)->widget();
        if (!line)
            continue;
        std::vector<QString> texts;
        for (QLabel* label : line->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            texts.push_back(label->text());
        lines.push_back(std::move(texts));
    }
    return lines;
}

void EventImportView::addEvents()
{
    const std::optional<Preview> result = preview(request_, mapping_, app_);
    if (!result || result->failure || result->events.empty())
        return;
    app_.importEvents(result->events, request_);
}

void EventImportView::reject()
{
    app_.setEventImport(std::nullopt);
}

void EventImportView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (add_->isEnabled())
            addEvents();
        return;
    }
    QDialog::keyPressEvent(event);
}

EventImportPresenter::EventImportPresenter(AppState& app, QWidget* host)
    : QObject(host), app_(app), host_(host)
{
    connect(&app_, &AppState::eventImportChanged, this, [this] { follow(); });
    follow();
}

void EventImportPresenter::follow()
{
    const std::optional<EventImportRequest>& request = app_.eventImport();
    if (sheet_ && (!request || request->id != sheet_->requestID())) {
        EventImportView* closing = sheet_;
        sheet_ = nullptr;
        closing->hide();
        closing->deleteLater();
    }
    if (request && !sheet_) {
        sheet_ = new EventImportView(app_, *request, host_->window());
        sheet_->open();
    }
}
