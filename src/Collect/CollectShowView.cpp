/*
 * Builds the Collect Show window's widgets once, in the constructor, and from then on only shows,
 * hides and fills them. The model's change signals lead to refresh(), which reads the whole model
 * again and sets the widgets to match, so no handler needs to know what changed. Input goes the
 * other way: check boxes and buttons call the model, and the screen follows when the model signals
 * back. A changed option also queues a new scan, whose plan supplies the counts, sizes and issues.
 * The model is held by reference and must outlive the view.
 */
#include "Collect/CollectShowView.h"

#include "Collect/CollectShowModel.h"
#include "Controls/DividerLine.h"
#include "Controls/DS.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/Icons.h"
#include "Platform/MainQueue.h"
#include "Platform/UserInteraction.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using Category = ShowCollectionPlan::Category;

namespace {

// Starts from the widget's current palette so that its other roles survive. Both text roles are
// set because widgets differ in which one they draw with; a QLabel uses WindowText.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The heading font and colour are set here alone, so the sections in this window look alike.
QLabel* sectionHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(DS::Typography::sectionTitle());
    setTextColor(label, DS::textPrimary);
    return label;
}

// The pixmap is rendered for the parent's device pixel ratio, which keeps it sharp on scaled
// displays, while the label's fixed size stays in logical pixels.
QLabel* symbolLabel(const QString& symbol, int side, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setPixmap(Icons::symbol(symbol).pixmap(QSize(side, side), parent->devicePixelRatioF()));
    icon->setFixedSize(side, side);
    return icon;
}

// A warning: the triangle symbol and a message that wraps onto as many lines as it needs.
QWidget* warningRow(const QString& message, QLabel** text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Aligned to the top so the triangle stays beside the first line when the message wraps.
    layout->addWidget(symbolLabel("exclamationmark.triangle", 14, row), 0, Qt::AlignTop);
    auto* label = new QLabel(message, row);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(label, DS::warning);
    layout->addWidget(label, 1);
    // Hands the label out only to callers that change the message later. The label must remain a
    // direct child of the row, because refresh() hides the whole error row through the label's
    // parentWidget().
    if (text)
        *text = label;
    return row;
}

// Returns the box for showing or hiding a section as a whole and hands out its layout for filling
// it. Margins are zero, so the distance between sections comes only from the enclosing layout's
// spacing.
QWidget* column(QWidget* parent, int spacing, QVBoxLayout** layout)
{
    auto* box = new QWidget(parent);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(spacing);
    *layout = inner;
    return box;
}

} // namespace

// Uses decimal units, 1000 bytes to the KB. For example, 4,380,000,000 bytes start as 4,380,000
// KB, are divided twice and come out as "4.38 GB".
QString CollectShowView::byteCountText(std::int64_t bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    // Below 1000 the exact count is shown, so 999 gives "999 bytes" and 1000 gives "1 KB". The
    // absolute value keeps a small negative count in this branch too.
    if (std::llabs(bytes) < 1000)
        return QString::number(bytes) + (std::llabs(bytes) == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // The limit is 999.5 rather than 1000 because kilobytes are rounded to whole numbers: 999,600
    // bytes would otherwise read "1000 KB" and instead become "1.0 MB". Stopping at unit 4 keeps
    // the index inside the table, so larger values stay in PB.
    while (std::fabs(value) >= 999.5 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    // Kilobytes without decimals, megabytes with one, larger units with two.
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    return QString::number(value, 'f', decimals) + ' ' + QLatin1String(units[unit]);
}

// Counts and adds up in one pass over the plan's assets. Two assets of 700,000 and 500,000 bytes
// give "2 Files" and "1.2 MB"; a category without assets gives "0 Files" and "Zero KB".
QString CollectShowView::fileSummary(Category category, const ShowCollectionPlan& plan)
{
    int count = 0;
    std::int64_t total = 0;
    for (const ShowCollectionPlan::Asset& asset : plan.assets)
        if (asset.category == category) {
            ++count;
            total += asset.bytes;
        }
    return QString::number(count) + (count == 1 ? QStringLiteral(" File") : QStringLiteral(" Files"))
        + QString::fromUtf8(" \u00B7 ") + byteCountText(total);
}

// The order of construction matters: include_ must exist before includeRow() is called, and all
// the widgets must exist before the first refresh(), which uses them without null checks. Qt's
// parent ownership deletes them with the view.
CollectShowView::CollectShowView(CollectShowModel& model, std::function<QWidget*()> window, std::function<void()> close,
                                 QWidget* parent)
    : QWidget(parent), model_(model), window_(std::move(window)), closeWindow_(std::move(close))
{
    setObjectName("collectShow.view");
    // The window controller fixes its window to the same 540 by 500, so the two sizes have to
    // change together. Longer content scrolls in the area between header and footer.
    setFixedSize(540, 500);
    setFont(DS::systemFont(13));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::surfaceBase);
    palette.setColor(QPalette::Base, DS::surfaceBase);
    palette.setColor(QPalette::WindowText, DS::textPrimary);
    palette.setColor(QPalette::Text, DS::textPrimary);
    palette.setColor(QPalette::Highlight, DS::accent);
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new SecondaryWindowHeader("Collect Show", QString::fromStdString(model_.input().show.name), this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // Result.
    QVBoxLayout* resultLayout = nullptr;
    result_ = column(body, 12, &resultLayout);
    {
        auto* title = new QWidget(result_);
        auto* titleLayout = new QHBoxLayout(title);
        titleLayout->setContentsMargins(0, 0, 0, 0);
        titleLayout->setSpacing(8);
        titleLayout->addWidget(symbolLabel("checkmark.circle", 18, title));
        titleLayout->addWidget(sectionHeading("Show Collected", title));
        titleLayout->addStretch(1);
        resultLayout->addWidget(title);
        collectedName_ = new QLabel(result_);
        collectedName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        collectedName_->setWordWrap(true);
        resultLayout->addWidget(collectedName_);
        reveal_ = new WorkbenchButton("Show in File Manager", false, false, result_);
        reveal_->setObjectName("collectShow.reveal");
        // Reads the path at the moment of the click, so the button follows the latest collection
        // and does nothing when there is none.
        connect(reveal_, &QAbstractButton::clicked, this, [this] {
            if (const auto& url = model_.collectedURL())
                UserInteraction::current().revealInFileManager({*url});
        });
        resultLayout->addWidget(reveal_, 0, Qt::AlignLeft);
    }
    layout->addWidget(result_);

    // Progress.
    QVBoxLayout* progressLayout = nullptr;
    progressBox_ = column(body, 8, &progressLayout);
    progress_ = new QProgressBar(progressBox_);
    // The bar counts in thousandths, because QProgressBar takes integers and the model's fraction
    // runs from 0 to 1.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progressLayout->addWidget(progress_);
    status_ = new QLabel(progressBox_);
    status_->setWordWrap(true);
    // Room for two lines of text and a little slack, so a long file name cannot push the rest of
    // the content down while files are copied.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 2);
    setTextColor(status_, DS::textSecondary);
    progressLayout->addWidget(status_);
    layout->addWidget(progressBox_);

    // Include section.
    QVBoxLayout* includeLayout = nullptr;
    include_ = column(body, 12, &includeLayout);
    includeLayout->addWidget(sectionHeading("Include", include_));
    includeLayout->addWidget(includeRow("Films", Category::film));
    includeLayout->addWidget(includeRow("Audio Stems", Category::stem));
    includeLayout->addWidget(includeRow("Artwork", Category::artwork));
    artworkNote_ = new QLabel("Unsaved artwork is included.", include_);
    setTextColor(artworkNote_, DS::textSecondary);
    includeLayout->addWidget(artworkNote_);
    layout->addWidget(include_);
    includeDivider_ = dividerLine(DS::divider, body);
    layout->addWidget(includeDivider_);

    // Checking.
    checking_ = new QWidget(body);
    {
        auto* row = new QHBoxLayout(checking_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addStretch(1);
        auto* spinner = new QProgressBar(checking_);
        // An empty range puts the bar into Qt's busy state, since a check reports no fraction.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 16);
        row->addWidget(spinner);
        row->addWidget(new QLabel("Checking Files\u2026", checking_));
        row->addStretch(1);
    }
    layout->addWidget(checking_);

    // Summary and issues.
    QVBoxLayout* summaryLayout = nullptr;
    summary_ = column(body, 18, &summaryLayout);
    QVBoxLayout* rowsLayout = nullptr;
    QWidget* rows = column(summary_, 12, &rowsLayout);
    midiRow_ = summaryRow("MIDI", false);
    sizeRow_ = summaryRow("Estimated Size", false);
    linkedRow_ = summaryRow("Linked Files", true);
    linkedRow_.row->setToolTip("These files remain outside the collected show.");
    // summaryRow() creates its rows as children of the view; here they move into the summary, so
    // that hiding the summary hides them as well.
    for (const SummaryRow* row : {&midiRow_, &sizeRow_, &linkedRow_}) {
        row->row->setParent(rows);
        rowsLayout->addWidget(row->row);
    }
    summaryLayout->addWidget(rows);
    QVBoxLayout* issuesLayout = nullptr;
    issues_ = column(summary_, 18, &issuesLayout);
    issuesLayout->addWidget(dividerLine(DS::divider, issues_));
    // The heading added next must stay the first item of issueList_: rebuildIssues() keeps item 0
    // and removes what follows it.
    QWidget* list = column(issues_, 10, &issueList_);
    issueList_->addWidget(sectionHeading("Unavailable Files", list));
    issuesLayout->addWidget(list);
    summaryLayout->addWidget(issues_);
    layout->addWidget(summary_);

    // Sits outside the other sections because its visibility depends on the model's error alone,
    // so a message can appear in any state of the window.
    layout->addWidget(warningRow({}, &errorText_, body));
    layout->addStretch(1);

    // Footer.
    auto* footer = new SecondaryWindowFooter(this);
    cancel_ = footer->addButton("Cancel");
    cancel_->setObjectName("collectShow.cancel");
    close_ = footer->addButton("Close");
    close_->setObjectName("collectShow.close");
    collect_ = footer->addButton("Collect\u2026", true);
    collect_->setObjectName("collectShow.collect");
    connect(cancel_, &QAbstractButton::clicked, this, [this] { model_.requestCancel(); });
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (closeWindow_)
            closeWindow_();
    });
    // The window is asked for at the click, not stored, because the callback may return null once
    // the window is gone.
    connect(collect_, &QAbstractButton::clicked, this, [this] { model_.chooseDestination(window_ ? window_() : nullptr); });
    setSheetButtons(*this, close_, collect_);
    outer->addWidget(footer);

    // One change in the model can bring several of these signals and so several refreshes. That is
    // harmless, since refresh() derives everything from the current values and emits no option
    // changes of its own.
    connect(&model_, &CollectShowModel::inputChanged, this, &CollectShowView::refresh);
    connect(&model_, &CollectShowModel::planChanged, this, &CollectShowView::refresh);
    connect(&model_, &CollectShowModel::checkingChanged, this, &CollectShowView::refresh);
    connect(&model_, &CollectShowModel::copyingChanged, this, &CollectShowView::refresh);
    connect(&model_, &CollectShowModel::cancellingChanged, this, &CollectShowView::refresh);
    connect(&model_, &CollectShowModel::fractionChanged, this, &CollectShowView::refresh);
    connect(&model_, &CollectShowModel::fileNameChanged, this, &CollectShowView::refresh);
    connect(&model_, &CollectShowModel::errorChanged, this, &CollectShowView::refresh);
    connect(&model_, &CollectShowModel::collectedURLChanged, this, &CollectShowView::refresh);
    // Every change of the options checks the files again, once the change has settled.
    connect(&model_, &CollectShowModel::optionsChanged, this, [this] {
        refresh();
        // The scan is handed to the main queue rather than called inside the signal. The QPointer
        // becomes null if the model is destroyed in the meantime.
        MainQueue::deliver(QPointer<CollectShowModel>(&model_), [](CollectShowModel& model) { model.scan(); });
    });
    // The signals report only later changes, so the state the model already has must be drawn once
    // here.
    refresh();
}

// Creates the row inside include_ and records it in includeRows_, from which refresh() and the
// lookups below find its widgets by category.
QWidget* CollectShowView::includeRow(const QString& title, Category category)
{
    auto* row = new QWidget(include_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new QCheckBox(title, row);
    toggle->setObjectName("collectShow.include." + title);
    layout->addWidget(toggle);
    layout->addStretch(1);
    auto* summary = new QLabel(row);
    setTextColor(summary, DS::textSecondary);
    layout->addWidget(summary);
    // Fires for the user's clicks and for tests that set the box; refresh() blocks this signal
    // when it sets the box itself.
    connect(toggle, &QCheckBox::toggled, this, [this, category](bool on) { optionToggled(category, on); });
    includeRows_.push_back({category, row, toggle, summary});
    return row;
}

CollectShowView::SummaryRow CollectShowView::summaryRow(const QString& title, bool warning)
{
    SummaryRow result;
    result.row = new QWidget(this);
    auto* layout = new QHBoxLayout(result.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    result.title = new QLabel(title, result.row);
    result.value = new QLabel(result.row);
    for (QLabel* label : {result.title, result.value})
        setTextColor(label, warning ? DS::warning : DS::textPrimary);
    layout->addWidget(result.title, 0, Qt::AlignBaseline);
    layout->addStretch(1);
    layout->addWidget(result.value, 0, Qt::AlignBaseline);
    return result;
}

// Writes only to the model. The resulting optionsChanged signal redraws the view and starts the
// new check, so nothing is updated here directly.
void CollectShowView::optionToggled(Category category, bool on)
{
    model_.modifyOptions([category, on](ShowCollectionOptions& options) {
        switch (category) {
        case Category::film: options.films = on; break;
        case Category::stem: options.stems = on; break;
        case Category::artwork: options.artwork = on; break;
        // MIDI files have no check box and no option; the case keeps the switch complete.
        case Category::midi: break;
        }
    });
}

// Gives null for a category without a row, such as MIDI.
QCheckBox* CollectShowView::includeToggle(Category category) const
{
    for (const IncludeRow& row : includeRows_)
        if (row.category == category)
            return row.toggle;
    return nullptr;
}

QLabel* CollectShowView::includeSummary(Category category) const
{
    for (const IncludeRow& row : includeRows_)
        if (row.category == category)
            return row.summary;
    return nullptr;
}

QStringList CollectShowView::summaryRows() const
{
    QStringList rows;
    // isHidden() tells only a widget's own state, not that of its parents, so the section has to
    // be asked before its rows.
    if (summary_->isHidden())
        return rows;
    for (const SummaryRow* row : {&midiRow_, &sizeRow_, &linkedRow_})
        if (!row->row->isHidden())
            rows << row->title->text() + ": " + row->value->text();
    return rows;
}

// Reads the issues last built into labels, not the model's plan, so it reports what the list
// really holds.
QStringList CollectShowView::issueTexts() const
{
    QStringList texts;
    if (summary_->isHidden() || issues_->isHidden())
        return texts;
    for (const ShowCollectionIssue& issue : shownIssues_)
        texts << QString::fromStdString(issue.message);
    return texts;
}

void CollectShowView::rebuildIssues()
{
    // Without a plan the list of issues counts as empty, which clears labels left from an earlier
    // one.
    const std::vector<ShowCollectionIssue> issues = model_.plan() ? model_.plan()->issues : std::vector<ShowCollectionIssue>();
    // refresh() also runs for each progress step, so an unchanged list is left alone instead of
    // having its labels deleted and created again.
    if (issues == shownIssues_)
        return;
    // Plain labels, removed outside any of their own signals.
    while (issueList_->count() > 1) {
        // Taking index 1 repeatedly empties the list behind the heading, as the later items move
        // up. A taken item belongs to the caller, and its widget must be fetched before the item
        // is deleted.
        QLayoutItem* item = issueList_->takeAt(1);
        delete item->widget();
        delete item;
    }
    QWidget* list = issueList_->parentWidget();
    for (const ShowCollectionIssue& issue : issues)
        issueList_->addWidget(warningRow(QString::fromStdString(issue.message), nullptr, list));
    shownIssues_ = issues;
}

// The content is in one of three states: collected, copying, or choosing options. A finished
// collection takes precedence over copying, and the include, checking and summary sections appear
// only in the third.
void CollectShowView::refresh()
{
    const CollectShowModel& model = model_;
    const auto& plan = model.plan();
    const bool collected = model.collectedURL().has_value();
    const bool copying = model.copying();
    const bool options = !collected && !copying;

    result_->setVisible(collected);
    if (collected)
        collectedName_->setText(QString::fromStdString(model.collectedURL()->filename().string()));

    progressBox_->setVisible(!collected && copying);
    // Clamped first so that a fraction outside 0 to 1 cannot leave the bar's range; 0.4567 becomes
    // 457.
    progress_->setValue(int(std::lround(std::clamp(model.fraction(), 0.0, 1.0) * 1000)));
    status_->setText(model.cancelling() ? QStringLiteral("Cancelling\u2026") : QString::fromStdString(model.fileName()));

    // A show with no films, stems or artwork has nothing to choose, so the whole section and its
    // divider disappear instead of leaving a bare heading.
    const bool anyOptional = model.hasFilms() || model.hasStems() || model.hasArtwork();
    include_->setVisible(options && anyOptional);
    includeDivider_->setVisible(options && anyOptional);
    const ShowCollectionOptions& chosen = model.options();
    for (const IncludeRow& row : includeRows_) {
        bool shown = false;
        bool on = false;
        switch (row.category) {
        case Category::film: shown = model.hasFilms(); on = chosen.films; break;
        case Category::stem: shown = model.hasStems(); on = chosen.stems; break;
        // Required artwork appears ticked even if the stored option is off. The option itself is
        // not changed, so the user's choice is still there when the artwork is no longer required.
        case Category::artwork: shown = model.hasArtwork(); on = chosen.artwork || model.requiresArtwork(); break;
        case Category::midi: break;
        }
        row.row->setVisible(shown);
        if (row.toggle->isChecked() != on) {
            // Without the blocker, setChecked() would emit toggled and write the shown value back
            // into the options. For required artwork that would overwrite a stored "off", and it
            // would start another check.
            const QSignalBlocker blocker(row.toggle);
            row.toggle->setChecked(on);
        }
        // Only required artwork locks its box; the other rows stay free to change.
        row.toggle->setEnabled(!(row.category == Category::artwork && model.requiresArtwork()));
        row.summary->setVisible(plan && on);
        if (plan && on)
            row.summary->setText(fileSummary(row.category, *plan));
    }
    artworkNote_->setVisible(model.requiresArtwork());

    checking_->setVisible(options && model.checking());
    // Hidden during a check, so figures from an earlier plan are not shown as if they matched the
    // new options.
    summary_->setVisible(options && !model.checking() && plan);
    // Without a plan the rows keep their old texts, which is harmless because the summary around
    // them is hidden.
    if (plan) {
        const auto counts = plan->counts();
        const auto midi = counts.find(Category::midi);
        // The map may have no entry for MIDI, so the iterator is tested before its count is read.
        midiRow_.row->setVisible(midi != counts.end() && midi->second >= 1);
        midiRow_.value->setText(fileSummary(Category::midi, *plan));
        sizeRow_.value->setText(byteCountText(plan->estimatedBytes()));
        linkedRow_.row->setVisible(plan->linkedReferences >= 1);
        linkedRow_.value->setText(QString::number(plan->linkedReferences));
        issues_->setVisible(!plan->issues.empty());
    }
    rebuildIssues();

    errorText_->parentWidget()->setVisible(model.error().has_value());
    errorText_->setText(model.error() ? QString::fromStdString(*model.error()) : QString());

    cancel_->setVisible(copying);
    cancel_->setText(model.cancelling() ? QStringLiteral("Cancelling\u2026") : QStringLiteral("Cancel"));
    // Disabled after the first request, as the collection runs on until its next check; the label
    // says "Cancelling" until then.
    cancel_->setEnabled(!model.cancelling());
    close_->setVisible(!copying);
    close_->setText(collected ? QStringLiteral("Done") : QStringLiteral("Close"));
    collect_->setVisible(!copying && !collected);
    // The order of the tests matters: canCollect() may only be asked once a plan is known to
    // exist.
    collect_->setEnabled(!model.checking() && plan && plan->canCollect());
}

// Escape presses whichever footer button is showing: Cancel during a collection, otherwise Close
// or Done. Going through click() gives the key the same effect as the mouse.
void CollectShowView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        WorkbenchButton* target = model_.copying() ? cancel_ : close_;
        // While a cancel is pending the button is disabled and Escape has no effect, but the key
        // is still consumed and does not reach the parent widget.
        if (target->isEnabled())
            target->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
