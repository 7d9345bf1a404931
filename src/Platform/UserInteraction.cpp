/*
 * Shows alerts, open and save panels, notifications and files on the desktop through Qt and D-Bus,
 * behind one process-wide object that tests or the app can replace. A panel request first gets a
 * starting folder, then goes to the installed object to be shown, and the folder of the first
 * chosen path is stored in the user's settings for the next panel of the same kind. Alerts and
 * panels block until they are answered, while D-Bus calls are sent without waiting. The installed
 * object and the document folder function are static state without a lock, and the settings store
 * is for the main thread, so calls belong on that thread.
 */
#include "Platform/UserInteraction.h"

#include "Platform/FileTypes.h"
#include "Platform/MenuText.h"
#include "Platform/OutsidePath.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace {

// Returned by reference so that `current()` can fill the pointer and `install()` can replace it;
// null means that nothing is installed yet.
std::shared_ptr<UserInteraction>& installed()
{
    static std::shared_ptr<UserInteraction> interaction;
    return interaction;
}

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

std::filesystem::path pathOf(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

QString pathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// What a file dialog calls the files of these extensions: the kind the first one names.
QString filterName(const std::vector<std::string>& extensions)
{
    using FileTypes::Kind;
    // The list must not be empty: `nameFilter` returns before it gets here with an empty one.
    // Lower-casing makes "TAB" and "tab" take the same branch.
    const std::string first = qText(extensions.front()).toLower().toStdString();
    const auto names = [&](Kind kind) {
        const auto& known = FileTypes::extensions(kind);
        return std::find(known.begin(), known.end(), first) != known.end();
    };
    // The first match wins, so an extension found in two of the lists below gets the earlier name.
    if (first == "velmoraproj")
        return QStringLiteral("Velmora Projects");
    if (first == "streamdeckprofile")
        return QStringLiteral("Stream Deck Profiles");
    if (first == "tab" || names(Kind::delimitedText))
        return QStringLiteral("Cue-Event Text Files");
    if (names(Kind::midi))
        return QStringLiteral("MIDI Files");
    if (names(Kind::wav))
        return QStringLiteral("WAV Audio Files");
    if (names(Kind::png))
        return QStringLiteral("PNG Images");
    if (names(Kind::json))
        return QStringLiteral("JSON Files");
    if (names(Kind::movie) || names(Kind::matroska))
        return QStringLiteral("Movies");
    return QStringLiteral("Files");
}

// "MIDI Files (*.mid *.midi)": a named filter that allows the given extensions in either letter case.
QString nameFilter(const std::vector<std::string>& extensions)
{
    // An empty text tells both panels to set no filter at all, and keeps `filterName` from reading
    // the front of an empty list.
    if (extensions.empty())
        return {};
    QStringList patterns;
    for (const auto& extension : extensions) {
        patterns << "*." + qText(extension).toLower();
        // An extension without letters is the same in both cases and gets one pattern: "mid" and
        // "001" give "*.mid *.MID *.001".
        if (qText(extension).toUpper() != qText(extension).toLower())
            patterns << "*." + qText(extension).toUpper();
    }
    return filterName(extensions) + " (" + patterns.join(' ') + ")";
}

QMessageBox::Icon iconOf(UserInteraction::AlertStyle style)
{
    switch (style) {
    case UserInteraction::AlertStyle::informational:
        return QMessageBox::Information;
    case UserInteraction::AlertStyle::warning:
        return QMessageBox::Warning;
    case UserInteraction::AlertStyle::critical:
        return QMessageBox::Critical;
    }
    // Reached only by a value outside the enumerators. Leaving out a `default` lets the compiler
    // point at a style added later without a case.
    return QMessageBox::Warning;
}

// A message taller than about half the screen scrolls inside the alert, so the alert and its
// buttons stay on the screen however many names it lists.
void keepWithinScreen(QMessageBox& box)
{
    // Qt's own object name for the label that holds the informative text. The label exists only
    // once that text is set, so this must run after `setInformativeText`; when it or the grid is
    // not found, the box keeps Qt's layout.
    auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel");
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    if (!label || !grid || !screen)
        return;
    const QRect available = screen->availableGeometry();
    // On an available area of 1920 by 1080 the text is measured at 500 pixels wide and may be 540
    // high; on one 800 wide it is measured at 400.
    const int width = std::min(available.width() / 2, 500);
    const int room = available.height() / 2;
    // Wrapping has to be on before the height is measured, or a long line would count as a single
    // row.
    label->setWordWrap(true);
    if (label->heightForWidth(width) <= room)
        return;
    // The cell and its span are read while the label is still in the grid; after `removeWidget`
    // its position could no longer be found.
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    grid->removeWidget(label);
    auto* scroll = new QScrollArea(&box);
    scroll->setObjectName("alert.messageScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The label follows the width of the scroll area and wraps again to fit, which matters because
    // there is no horizontal scroll bar to reach text that is cut off.
    scroll->setWidgetResizable(true);
    scroll->setWidget(label);
    scroll->setFixedHeight(room);
    scroll->setMinimumWidth(width);
    grid->addWidget(scroll, row, column, rows, columns);
}

// A file dialog that treats folders with document extensions as files: choosing such a folder, or
// opening it, chooses it rather than entering it. Non-native, so it behaves alike on every desktop.
class PackageFileDialog : public QFileDialog {
public:
    PackageFileDialog(QWidget* parent, const QString& caption, const std::vector<std::string>& packageExtensions)
        : QFileDialog(parent, caption)
    {
        // Kept in lower case because `isPackage` lower-cases a folder's suffix before looking it
        // up here.
        for (const auto& extension : packageExtensions)
            extensions_ << qText(extension).toLower();
        // With no package extensions `isPackage` is false for every path, so the dialog acts as a
        // plain QFileDialog and may be the desktop's own.
        if (!extensions_.isEmpty())
            setOption(QFileDialog::DontUseNativeDialog);
    }

    // Called once the dialog is set up, so an initial folder that is a package is not taken as chosen.
    void watchPackageFolders()
    {
        if (extensions_.isEmpty())
            return;
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
            if (!isPackage(folder))
                return;
            if (acceptMode() == QFileDialog::AcceptSave && !confirmReplacing(folder)) {
                setDirectory(QFileInfo(folder).absolutePath()); // back out of the package
                return;
            }
            // `chosenFiles` prefers this list to Qt's selection, so the folder just entered is
            // what the caller gets. QDialog's `accept` is called directly because QFileDialog's,
            // in the file modes, would enter a folder instead of returning it.
            chosen_ = QStringList{folder};
            QDialog::accept();
        });
    }

    QStringList chosenFiles() const { return chosen_.isEmpty() ? selectedFiles() : chosen_; }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (acceptMode() == QFileDialog::AcceptSave) {
            // Saving over a package replaces it as a whole, as saving over a file would.
            if (files.size() == 1 && isPackage(files.front())) {
                if (confirmReplacing(files.front())) {
                    chosen_ = files;
                    QDialog::accept();
                }
                // Reached after either answer: a yes has already closed the dialog, while a no
                // leaves it open so that another name can be given.
                return;
            }
            // Ordinary files go through Qt, which adds the default suffix and asks its own
            // question before an existing file is replaced.
            QFileDialog::accept();
            return;
        }
        // One package among the selected items is enough to accept them all as they stand. One
        // missing name sends the whole selection to QFileDialog, which reports it and keeps the
        // dialog open.
        const bool allExist = std::all_of(files.begin(), files.end(), [](const QString& file) { return QFileInfo::exists(file); });
        if (!files.isEmpty() && allExist
            && std::any_of(files.begin(), files.end(), [this](const QString& file) { return isPackage(file); })) {
            chosen_ = files;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    bool confirmReplacing(const QString& path)
    {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        "\u201C" + QFileInfo(path).fileName() + "\u201D already exists. Do you want to replace it?",
                        QMessageBox::NoButton, this);
        QPushButton* replace = box.addButton("Replace", QMessageBox::AcceptRole);
        // Cancel is the default, so a stray Return does not replace anything; closing the box does
        // not either, since only a click on Replace counts.
        box.setDefaultButton(box.addButton("Cancel", QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == replace;
    }

    bool isPackage(const QString& path) const
    {
        const QFileInfo info(path);
        // Only the part after the last dot counts: a folder "Show.v2.velmoraproj" has the suffix
        // "velmoraproj". A regular file with the same suffix is not a package and takes Qt's usual
        // path.
        return info.isDir() && extensions_.contains(info.suffix().toLower());
    }

    QStringList extensions_;
    // Filled only just before the dialog is accepted for a package; while it is empty, Qt's own
    // selection is the answer.
    QStringList chosen_;
};

} // namespace

UserInteraction& UserInteraction::current()
{
    // Also the way back after `install(nullptr)`: the next call makes a new Qt object. The
    // reference returned is good only until another object is installed, unless someone else
    // shares ownership of the old one.
    if (!installed())
        installed() = std::make_shared<QtUserInteraction>();
    return *installed();
}

namespace {

std::function<std::optional<std::filesystem::path>()>& documentFolder()
{
    static std::function<std::optional<std::filesystem::path>()> folder;
    return folder;
}

// A given folder kind wins; otherwise the extensions name it, so {"mid", "midi"} becomes
// "mid,midi" and an empty list "any". Order and letter case count: {"midi", "mid"} remembers a
// folder of its own.
std::string kindOf(const std::string& folderKind, const std::vector<std::string>& extensions)
{
    if (!folderKind.empty())
        return folderKind;
    std::string joined;
    for (const auto& extension : extensions)
        joined += (joined.empty() ? "" : ",") + extension;
    return joined.empty() ? std::string("any") : joined;
}

QString folderKey(const std::string& kind)
{
    return "panelFolder." + qText(kind);
}

// Tries the document's folder, then the last folder used for this kind, then home. The first two
// are passed over when the folder does not exist now, so a panel does not start in a place that is
// gone.
std::filesystem::path startFolder(const std::string& kind)
{
    // The first pair of parentheses fetches the stored function and the second runs it, so its
    // answer is fresh for each panel.
    if (documentFolder())
        if (const auto folder = documentFolder()(); folder && QFileInfo(pathText(*folder)).isDir())
            return *folder;
    if (const auto last = UserInteraction::lastFolder(kind))
        return *last;
    return pathOf(QDir::homePath());
}

void remember(const std::string& kind, const std::filesystem::path& chosen)
{
    // "/a/Stems" is stored as itself, "/a/Show.velmoraproj" and "/a/b.mid" as "/a". Any dot counts
    // as a suffix, so a plain folder "/a/Take.2" also stores "/a". A save target that does not
    // exist yet is no folder and stores its parent.
    const QFileInfo info(pathText(chosen));
    // A chosen folder (not a package) is itself the place; a file's is the folder that holds it.
    const QString folder = info.isDir() && info.suffix().isEmpty() ? info.absoluteFilePath() : info.absolutePath();
    UserDefaults::standard().setValue(folderKey(kind), folder);
}

} // namespace

// The function is kept and called later, whenever a panel without a directory of its own opens, so
// what it captures must live until it is replaced.
void UserInteraction::setDocumentFolder(std::function<std::optional<std::filesystem::path>()> folder)
{
    documentFolder() = std::move(folder);
}

// A stored folder that does not exist now gives nothing but stays in the settings, so a drive that
// is mounted again brings it back.
std::optional<std::filesystem::path> UserInteraction::lastFolder(const std::string& kind)
{
    const auto stored = UserDefaults::standard().stringValue(folderKey(kind));
    if (!stored || !QFileInfo(*stored).isDir())
        return std::nullopt;
    return pathOf(*stored);
}

// The panel is a copy, so filling in its directory does not reach the caller's. A directory set by
// the caller skips the search for one, yet the choice is still remembered, by its first path. An
// empty result means cancelled and leaves the remembered folder alone.
std::vector<std::filesystem::path> UserInteraction::runOpenPanel(OpenPanel panel)
{
    const std::string kind = kindOf(panel.folderKind, panel.fileExtensions);
    if (!panel.directory)
        panel.directory = startFolder(kind);
    auto chosen = presentOpenPanel(panel);
    if (!chosen.empty())
        remember(kind, chosen.front());
    return chosen;
}

std::optional<std::filesystem::path> UserInteraction::runSavePanel(SavePanel panel)
{
    const std::string kind = kindOf(panel.folderKind, panel.fileExtensions);
    if (!panel.directory)
        panel.directory = startFolder(kind);
    auto chosen = presentSavePanel(panel);
    // Remembered as soon as a place is chosen, before the caller has written anything there, so a
    // save that fails later still moves the next starting folder.
    if (chosen)
        remember(kind, *chosen);
    return chosen;
}

// Looks for the exact title "Cancel", else takes the last button: {"Save", "Cancel", "Discard"}
// gives 1 and {"Delete", "Keep"} gives 1. With no buttons it gives 0, the place of the "OK" that
// `runAlert` adds.
std::size_t UserInteraction::cancelChoice(const Alert& alert)
{
    const auto cancel = std::find(alert.buttons.begin(), alert.buttons.end(), std::string("Cancel"));
    if (cancel != alert.buttons.end())
        return static_cast<std::size_t>(cancel - alert.buttons.begin());
    return alert.buttons.empty() ? 0 : alert.buttons.size() - 1;
}

std::size_t UserInteraction::defaultChoice(const Alert& alert)
{
    // At least 1, to count that added "OK". A default outside the list, such as 3 with three
    // buttons, is ignored in favour of the cancel choice.
    const std::size_t count = std::max<std::size_t>(alert.buttons.size(), 1);
    if (alert.defaultButton && *alert.defaultButton < count)
        return *alert.defaultButton;
    return cancelChoice(alert);
}

void UserInteraction::install(std::shared_ptr<UserInteraction> interaction)
{
    installed() = std::move(interaction);
}

int QtUserInteraction::runAlert(const Alert& alert)
{
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(iconOf(alert.style));
    box.setText(qText(alert.title));
    box.setInformativeText(qText(alert.message));
    const std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    // Kept in the order of the titles, so a button's position here is the index that the caller
    // gets back.
    std::vector<QAbstractButton*> buttons;
    for (const auto& title : titles)
        buttons.push_back(box.addButton(menuText(qText(title)), QMessageBox::ActionRole));
    // The default button also takes the keyboard, so Return and Space press the same choice.
    box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultChoice(alert)]));
    // Every button has the same role, so Qt cannot tell from the roles which one Escape should
    // press.
    box.setEscapeButton(buttons[cancelChoice(alert)]);
    keepWithinScreen(box);
    box.exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    // Any other way the alert went (its window closed) is the choice that changes nothing.
    return chosen == buttons.end() ? static_cast<int>(cancelChoice(alert)) : static_cast<int>(chosen - buttons.begin());
}

std::vector<std::filesystem::path> QtUserInteraction::presentOpenPanel(const OpenPanel& panel)
{
    PackageFileDialog dialog(QApplication::activeWindow(), qText(panel.title), panel.packageExtensions);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Directory mode is for panels that take no files, and there the multiple selection setting
    // has no effect.
    if (panel.canChooseDirectories && !panel.canChooseFiles)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(panel.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (const QString filter = nameFilter(panel.fileExtensions); !filter.isEmpty())
        dialog.setNameFilter(filter);
    if (!panel.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, qText(panel.prompt));
    if (!panel.message.empty()) {
        // Only the toolkit's own dialog can hold a line of text of ours.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The option above must come first, since it makes Qt build the widgets and the grid used
        // here. The text gets a new row below the existing ones and spans all columns; the dialog
        // owns the label.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* message = new QLabel(qText(panel.message), &dialog);
            message->setWordWrap(true);
            grid->addWidget(message, grid->rowCount(), 0, 1, -1);
        }
    }
    if (panel.directory)
        dialog.setDirectory(pathText(*panel.directory));
    dialog.watchPackageFolders();
    std::vector<std::filesystem::path> chosen;
    if (dialog.exec() == QDialog::Accepted)
        for (const QString& file : dialog.chosenFiles())
            chosen.push_back(pathOf(file));
    return chosen;
}

std::optional<std::filesystem::path> QtUserInteraction::presentSavePanel(const SavePanel& panel)
{
    PackageFileDialog dialog(QApplication::activeWindow(), qText(panel.title), panel.packageExtensions);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (const QString filter = nameFilter(panel.fileExtensions); !filter.isEmpty())
        dialog.setNameFilter(filter);
    // A name typed without an extension gets the first one: "Take" becomes "Take.mid" when the
    // list starts with "mid".
    if (!panel.fileExtensions.empty())
        dialog.setDefaultSuffix(qText(panel.fileExtensions.front()));
    if (!panel.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, qText(panel.prompt));
    if (panel.directory)
        dialog.setDirectory(pathText(*panel.directory));
    // A bare name is taken relative to the dialog's current folder, so the directory is set before
    // it.
    dialog.selectFile(qText(panel.suggestedName));
    dialog.watchPackageFolders();
    if (dialog.exec() != QDialog::Accepted || dialog.chosenFiles().isEmpty())
        return std::nullopt;
    return pathOf(dialog.chosenFiles().front());
}

void QtUserInteraction::beep()
{
    QApplication::beep();
}

void QtUserInteraction::revealInFileManager(const std::vector<std::filesystem::path>& items)
{
    if (items.empty())
        return;
    // The file manager is told each item's bytes, so a name that is not UTF-8 is shown too.
    QStringList uris;
    // Paths are made absolute because a file URL needs the full path, and because a bare "a.mid"
    // has an empty parent, which would leave no folder to fall back on.
    for (const auto& item : items)
        uris << OutsidePath::fileURL(std::filesystem::absolute(item)).toString(QUrl::FullyEncoded);
    // No file manager service: open the folder that holds the first item instead.
    const QUrl folder = OutsidePath::fileURL(std::filesystem::absolute(items.front()).parent_path());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << uris << QString();
    // Asked without waiting, so a file manager that is slow to start never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // The reply comes after this method has returned, so the folder is captured by value and the
    // watcher belongs to the application. It is deleted later, not at once, because it is still
    // sending this signal.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            QDesktopServices::openUrl(folder);
        finished->deleteLater();
    });
}

void QtUserInteraction::openURL(const std::string& url)
{
    // Strict parsing turns a malformed address into an invalid URL, which is not opened, instead
    // of having Qt repair it into something else.
    QDesktopServices::openUrl(QUrl(qText(url), QUrl::StrictMode));
}

void QtUserInteraction::postNotification(const std::string& title, const std::string& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // QtDBus takes each argument's wire type from its C++ type, so order and types must match what
    // `Notify` expects: the 0 is unsigned because the id of a notification to replace is, and 0
    // replaces none. The final -1 leaves the display time to the service.
    call << QString("Velmora") << 0u << QString() << qText(title) << qText(body) << QStringList() << QVariantMap() << -1;
    // Sent without waiting: where no notification service runs the call simply fails unseen.
    bus.asyncCall(call);
}
