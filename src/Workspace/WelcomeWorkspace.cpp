/*
 * Builds the start screen: three buttons that call straight into the state, and a column of recent
 * files that is hidden while there are none. Changes to either recent list, and each showing of
 * the screen, lead to rebuildRecentRows, which compares the merged list with the one on screen and
 * replaces the rows when they differ. Project bookmarks are resolved to tell shows, which are
 * directories, from cues. The content's size is set by hand in fitContent, after a rebuild as well
 * as after a resize.
 */
#include "Workspace/WelcomeWorkspace.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/Bookmark.h"
#include "Platform/Icons.h"
#include "State/AppState.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Kind = AppStateTypes::RecentFileKind;

QLabel* tertiaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    ControlLabels::setTextColour(label, DS::textTertiary);
    return label;
}

QLabel* symbolLabel(const QString& symbol, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Rendered at the parent's pixel ratio to stay sharp on dense screens, while the label keeps
    // 16 x 16 logical points.
    label->setPixmap(Icons::symbol(symbol).pixmap(QSize(16, 16), parent->devicePixelRatioF()));
    label->setFixedSize(16, 16);
    return label;
}

// A start button: the symbol and title at the leading edge, then an optional shortcut hint.
WorkbenchButton* startButton(const QString& title, const QString& symbol, bool prominent, const QString& hint,
                             QWidget* parent)
{
    // The button's own text is empty because labels in its layout show the title, so the
    // accessible name has to be set separately.
    auto* button = new WorkbenchButton(QString(), prominent, false, parent);
    button->setAccessibleName(title);
    button->setFixedWidth(288);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    auto* icon = symbolLabel(symbol, button);
    auto* text = new QLabel(title, button);
    text->setFont(DS::systemFont(13, QFont::Medium));
    // Taken from the button's look, so the title suits both the prominent and the plain
    // background.
    ControlLabels::setTextColour(text, button->look().label);
    for (QWidget* part : {static_cast<QWidget*>(icon), static_cast<QWidget*>(text)}) {
        // Lets the mouse through to the button, so hovering and clicking work over the symbol and
        // title too.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(part);
    }
    row->addStretch(1);
    if (!hint.isEmpty()) {
        auto* label = tertiaryLabel(hint, button);
        label->setFont(DS::systemFont(12));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
    }
    return button;
}

} // namespace

WelcomeWorkspace::WelcomeWorkspace(AppState& state, QWidget* parent)
    : QScrollArea(parent), state_(state)
{
    setObjectName("workspace.welcome");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // fitContent sets the content's size; if this were on, the scroll area would resize the
    // content itself.
    setWidgetResizable(false);

    // Created without a parent: setWidget below hands it to the scroll area, which then owns it.
    content_ = new QWidget;
    content_->setObjectName("welcome.content");
    auto* outer = new QHBoxLayout(content_);
    outer->setContentsMargins(32, 48, 32, 48);
    outer->setSpacing(32);
    // Together with the stretch at the other end, this centres the columns, and the start column
    // alone when the recent one is hidden.
    outer->addStretch(1);

    auto* start = new QWidget(content_);
    auto* startColumn = new QVBoxLayout(start);
    startColumn->setContentsMargins(0, 0, 0, 0);
    startColumn->setSpacing(24);
    startColumn->addWidget(new AppBrandHeader(start), 0, Qt::AlignHCenter);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    newShow_ = startButton("New Show", "film.stack", true, {}, start);
    newShow_->setObjectName("welcome.newShow");
    newCue_ = startButton(QString::fromUtf8("New Cue\u2026"), "music.note", false, {}, start);
    newCue_->setObjectName("welcome.newCue");
    open_ = startButton(QString::fromUtf8("Open\u2026"), "folder", false, QStringLiteral("Ctrl+O"), start);
    open_->setObjectName("welcome.open");
    for (auto* button : {newShow_, newCue_, open_})
        buttons->addWidget(button, 0, Qt::AlignHCenter);
    startColumn->addLayout(buttons);
    outer->addWidget(start, 0, Qt::AlignVCenter);

    divider_ = new QFrame(content_);
    divider_->setFrameShape(QFrame::VLine);
    divider_->setFixedSize(1, 320);
    divider_->setStyleSheet(QString("background: %1; border: none;").arg(DS::divider.name()));
    outer->addWidget(divider_, 0, Qt::AlignVCenter);

    recentColumn_ = new QWidget(content_);
    recentColumn_->setObjectName("welcome.recent");
    recentColumn_->setFixedWidth(304);
    recentLayout_ = new QVBoxLayout(recentColumn_);
    recentLayout_->setContentsMargins(0, 0, 0, 0);
    recentLayout_->setSpacing(10);
    auto* heading = tertiaryLabel("Recent", recentColumn_);
    heading->setFont(DS::systemFont(13, QFont::DemiBold));
    recentLayout_->addWidget(heading);
    outer->addWidget(recentColumn_, 0, Qt::AlignVCenter);
    outer->addStretch(1);
    setWidget(content_);

    connect(newShow_, &QAbstractButton::clicked, this, [this] { state_.newShow(); });
    connect(newCue_, &QAbstractButton::clicked, this, [this] { state_.newCue(); });
    connect(open_, &QAbstractButton::clicked, this, [this] { state_.openProject(); });
    // The rows come from a merged list, so a change in either source has to rebuild them.
    connect(&state_, &AppState::recentMIDIFilesChanged, this, [this] { rebuildRecentRows(); });
    connect(&state_, &AppState::recentProjectFilesChanged, this, [this] { rebuildRecentRows(); });
    rebuildRecentRows();
}

bool WelcomeWorkspace::showsRecentColumn() const
{
    // Asks for the column's own flag. isVisible() would also be false whenever the screen itself
    // is not shown.
    return !recentColumn_->isHidden();
}

// Returns the ids of the project entries that resolve to a directory. An entry whose bookmark does
// not resolve is left out, and its row is then labelled as a cue.
QSet<QString> WelcomeWorkspace::detectShows(const std::vector<AppStateTypes::MergedRecentEntry>& entries)
{
    QSet<QString> shows;
    for (const auto& merged : entries) {
        if (merged.kind != Kind::project)
            continue;
        const auto resolved = Bookmark::resolve(QByteArray::fromStdString(merged.entry.bookmarkData));
        if (!resolved)
            continue;
        std::error_code error;
        // With the error code argument a missing or unreadable path gives false instead of
        // throwing.
        if (std::filesystem::is_directory(resolved->path, error))
            shows.insert(QString::fromStdString(merged.id()));
    }
    return shows;
}

QString WelcomeWorkspace::recentEntryHelp(const AppStateTypes::MergedRecentEntry& entry)
{
    const QString name = QString::fromStdString(entry.entry.displayName);
    const auto path = Bookmark::storedPath(QByteArray::fromStdString(entry.entry.bookmarkData));
    if (!path)
        return name;
    // The folder goes on a second line: an entry stored as /Scores/Reel/Opening shows its name,
    // then /Scores/Reel.
    return name + QLatin1Char('\n') + QDir::toNativeSeparators(QString::fromStdString(path->parent_path().string()));
}

void WelcomeWorkspace::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    recentShows_ = detectShows(state_.mergedRecentFiles());
    shownEntries_.clear(); // the labels may change with the new detection
    rebuildRecentRows();
}

void WelcomeWorkspace::rebuildRecentRows()
{
    auto merged = state_.mergedRecentFiles();
    // Cut before the comparison below, so a change further down the list does not rebuild the
    // rows.
    if (merged.size() > static_cast<std::size_t>(shownRecentEntries))
        merged.resize(shownRecentEntries);
    // The test for rows matters when the list is empty: it then equals the initial shownEntries_,
    // yet the code below must still run to hide the column and divider.
    if (merged == shownEntries_ && !rows_.empty())
        return;
    // Later: a row's own click may be what changed the list.
    for (auto* row : rows_) {
        // Hidden at once because deletion waits for the event loop; a row still visible would take
        // up space beside the new ones.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    shownEntries_ = merged;
    // The list may have changed while the screen was up (the recent files arrive after the first
    // showing at launch): label what is listed now.
    recentShows_ = detectShows(state_.mergedRecentFiles());

    for (const auto& entry : shownEntries_) {
        const bool isShow = recentShows_.contains(QString::fromStdString(entry.id()));
        const QString name = QString::fromStdString(entry.entry.displayName);
        auto* row = new WorkbenchListRow(false, recentColumn_);
        row->setObjectName("welcome.recentRow");
        row->setAccessibleName(name);
        row->setToolTip(recentEntryHelp(entry));
        row->setMinimumHeight(32);
        auto* content = new QWidget(row);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(8, 0, 8, 0);
        line->setSpacing(10);
        auto* symbol = symbolLabel(isShow ? "film.stack" : "music.note", content);
        symbol->setObjectName(isShow ? "film.stack" : "music.note");
        line->addWidget(symbol);
        auto* title = new QLabel(content);
        title->setObjectName("welcome.recentName");
        title->setFont(DS::systemFont(13));
        // One line, cut at the end; the full name is the row's help text.
        title->setMinimumWidth(0);
        // Ignoring the text's own width keeps a long name from pushing the kind label out of the
        // row.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The room left for the name is 212: the column's 304 less the side margins (8 + 8), the
        // symbol (16), two spacings of 10, and 40 for the kind label.
        title->setText(title->fontMetrics().elidedText(name, Qt::ElideRight, 304 - 16 - 16 - 10 - 10 - 40));
        line->addWidget(title, 1);
        auto* kind = tertiaryLabel(isShow ? "Show" : "Cue", content);
        kind->setObjectName("welcome.recentKind");
        kind->setFont(DS::systemFont(12));
        line->addWidget(kind);
        row->contentLayout()->addWidget(content);
        // The click handler captures copies, since `entry` refers into shownEntries_, which a
        // later rebuild replaces.
        const AppStateTypes::RecentFileEntry fileEntry = entry.entry;
        const Kind fileKind = entry.kind;
        connect(row, &QAbstractButton::clicked, this, [this, fileEntry, fileKind] {
            // Shows and cue projects are opened the same way; the detection above affects just the
            // symbol and the label.
            if (fileKind == Kind::project)
                state_.openRecentProject(fileEntry);
            else
                state_.loadRecentMIDI(fileEntry);
        });
        recentLayout_->addWidget(row);
        rows_.push_back(row);
    }
    // The divider goes with the column, so an empty list leaves no stray line beside the buttons.
    const bool any = !rows_.empty();
    divider_->setVisible(any);
    recentColumn_->setVisible(any);
    fitContent();
}

void WelcomeWorkspace::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitContent();
}

void WelcomeWorkspace::fitContent()
{
    // The content fills the visible width and is at least as tall as the visible area, so short
    // content stays in the middle of the window.
    content_->layout()->activate();
    const QSize visible = viewport()->size();
    // The layout was activated first so that this hint counts rows just added or hidden. In a
    // visible area of 900 x 600, content wanting 700 x 420 becomes 900 x 600, while content
    // wanting 700 x 800 becomes 900 x 800 and scrolls.
    const QSize wanted = content_->layout()->sizeHint();
    content_->resize(std::max(visible.width(), wanted.width()), std::max(visible.height(), wanted.height()));
}
