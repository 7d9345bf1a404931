#include "Shell/AboutView.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/MenuText.h"
#include "Platform/UserInteraction.h"
#include "Shell/BuildVersion.h"
#include "Shell/MenuCommands.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The UserInteraction is looked up on each call rather than kept, so a click uses whichever one is
// current at that moment.
void openAddress(const std::string& address)
{
    UserInteraction::current().openURL(address);
}

// Returns a button with an empty menu, which the caller fills through menu(). Qt reads a single &
// in button text as a shortcut marker, which matters for a title like "Legal & Credits", so the
// visible text goes through menuText while the accessible name takes the title unchanged.
QToolButton* menuButton(const QString& title, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(menuText(title));
    button->setAccessibleName(title);
    button->setAutoRaise(true);
    // The button has no action of its own, so a press opens the menu at once.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // setMenu does not take ownership; making the button the parent ties the menu's lifetime to
    // it.
    button->setMenu(new QMenu(button));
    return button;
}

} // namespace

EULAView::EULAView(QWidget* parent) : QDialog(parent)
{
    setObjectName("about.eula");
    setWindowTitle("License Agreement");
    setWindowModality(Qt::WindowModal);
    // With the 24-pixel margins on both sides, 720 leaves 672 for the header and the text.
    setFixedSize(720, 540);
    paintBaseSurface(this, DS::textSecondary);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel("License Agreement", this);
    title->setFont(DS::Typography::windowTitle());
    ControlLabels::setTextColour(title, DS::textPrimary);
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new WorkbenchButton("Done", false, false, this);
    done->setObjectName("eula.done");
    // Escape in a QDialog also ends in reject, so both ways of closing behave alike.
    connect(done, &QAbstractButton::clicked, this, &QDialog::reject);
    setSheetButtons(*this, done);
    header->addWidget(done);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    // Lets the label follow the viewport's width, which the word wrap needs; the height then grows
    // and scrolls.
    scroll->setWidgetResizable(true);
    // The QScrollArea selector keeps the border off the label inside.
    scroll->setStyleSheet(QString("QScrollArea { background: %1; border: 1px solid %2; border-radius: 8px; }")
                              .arg(DS::surfaceControl.name(), DS::border.name()));
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    auto* text = new QLabel(eulaText());
    text->setObjectName("eula.text");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFont(DS::systemFont(13));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setContentsMargins(16, 16, 16, 16);
    scroll->setWidget(text);
    // The stretch of 1 gives the text all the height the header does not use.
    column->addWidget(scroll, 1);
}

// The text is built on the first call and kept until the program ends, so the returned reference
// stays valid without any dialog.
const QString& EULAView::eulaText()
{
    static const QString text = QString::fromUtf8(
        "Velmora End-User License Agreement\n\n"
        "This agreement is between you and Qorvane. By installing or using Velmora you agree to it.\n\n"
        "1. Licence. You may install and use Velmora on computers you own or control, for your own "
        "professional or personal work.\n\n"
        "2. Restrictions. You may not sell, rent or sublicense Velmora, or remove its notices. The "
        "open-source components named under Legal & Credits keep their own licences, which this "
        "agreement does not limit.\n\n"
        "3. Your work. Projects, shows, cues and exports you make with Velmora are yours.\n\n"
        "4. No warranty. Velmora is provided as is, without warranty of any kind. Check exports "
        "before delivery.\n\n"
        "5. Limitation of liability. To the extent the law allows, Qorvane is not liable for any "
        "indirect or consequential loss arising from the use of Velmora.\n\n"
        "6. Termination. This licence ends if you break its terms; you must then stop using Velmora.");
    return text;
}

// Takes the values as arguments, so a line can be made for any version and build; the overload
// without arguments passes this build's own.
QString AboutView::versionLine(const QString& shortVersion, const QString& build)
{
    return BuildVersion::line(shortVersion, build);
}

QString AboutView::versionLine()
{
    return versionLine(BuildVersion::shortVersion(), BuildVersion::buildNumber());
}

AboutView::AboutView(QWidget* parent) : QDialog(parent)
{
    setObjectName("about");
    setWindowTitle("About Velmora");
    setWindowModality(Qt::WindowModal);
    // Only the width is fixed; the height follows from the layout.
    setFixedWidth(460);
    setFont(DS::systemFont(13));
    paintBaseSurface(this, DS::textSecondary);

    auto* column = new QVBoxLayout(this);
    // The outer column has no margins so that the footer reaches the window's edges. The content
    // has its own 32 on each side, leaving 396 of the 460 for the labels and links.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(32, 32, 32, 32);
    content->setSpacing(24);

    auto* brand = new QVBoxLayout;
    brand->setSpacing(10);
    brand->addWidget(new AppBrandHeader(this), 0, Qt::AlignHCenter);
    version_ = new QLabel(versionLine(), this);
    version_->setObjectName("about.version");
    version_->setAlignment(Qt::AlignCenter);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    brand->addWidget(version_);
    content->addLayout(brand);

    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    // This stretch and its twin after the support button keep the links centred.
    links->addStretch(1);
    auto* website = new WorkbenchInlineButton(QString::fromUtf8("Website\u2026"), false, this);
    website->setObjectName("about.website");
    // Passing `this` as the context drops the connection when the dialog is destroyed.
    connect(website, &QAbstractButton::clicked, this, [] { openAddress(websiteURL); });
    links->addWidget(website);
    support_ = menuButton("Support", this);
    support_->setObjectName("about.support");
    support_->menu()->addAction(menuText(QString::fromUtf8("Support & Feedback\u2026")), this,
                                [] { openAddress(MenuCommands::supportURL()); });
    support_->menu()->addAction(QString::fromUtf8("Email Support\u2026"), this, [] { openAddress(supportEmailURL); });
    links->addWidget(support_);
    links->addStretch(1);
    content->addLayout(links);

    auto* notice = new QLabel(QString::fromUtf8("\u00A9 2026 Qorvane. All rights reserved."), this);
    notice->setAlignment(Qt::AlignCenter);
    notice->setFont(DS::systemFont(12));
    ControlLabels::setTextColour(notice, DS::textTertiary);
    content->addWidget(notice);
    column->addLayout(content);

    auto* footer = new SecondaryWindowFooter(this);
    legal_ = menuButton("Legal & Credits", footer);
    legal_->setObjectName("about.legal");
    legal_->setToolTip("Licenses, Privacy Policy and Open-Source Credits");
    legal_->menu()->addAction(QString::fromUtf8("License Agreement\u2026"), this, [this] { showEULA(); });
    legal_->menu()->addAction(QString::fromUtf8("Privacy Policy\u2026"), this, [] { openAddress(privacyURL); });
    // FFmpeg as the distribution builds it: GPL 2 or later, with x264 and x265.
    legal_->menu()->addAction(QString::fromUtf8("FFmpeg \u00B7 GPL 2+ (x264, x265)\u2026"), this, [] {
        const QString credits = openSourceFolder();
        // If the folder is absent the click does nothing. Otherwise its path is turned into a file
        // URL, since the helper expects an address and not a plain path.
        if (QFileInfo::exists(credits))
            openAddress(QUrl::fromLocalFile(credits).toString().toStdString());
    });
    // The legal button takes the first place and the stretch the second, pushing what follows to
    // the far end.
    footer->actionsLayout()->insertWidget(0, legal_);
    footer->actionsLayout()->insertStretch(1, 1);
    WorkbenchButton* close = footer->addButton("Close");
    close->setObjectName("about.close");
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    setSheetButtons(*this, close);
    column->addWidget(footer);
}

// The base directory is a string literal fixed at compile time. Only the path is joined here, with
// no check that it exists; the caller does that.
QString AboutView::openSourceFolder()
{
    // Gathered from the installed packages when the app is built.
    return QDir(QStringLiteral(VELMORA_BUILD_RESOURCE_DIR)).filePath("OpenSource");
}

// Each call makes a new dialog, and open() returns at once without waiting for it to close. The
// dialog deletes itself on closing, or goes with its parent if that is destroyed first, so the
// returned pointer must not be kept beyond that.
EULAView* AboutView::showEULA()
{
    auto* eula = new EULAView(this);
    eula->setAttribute(Qt::WA_DeleteOnClose);
    eula->open();
    return eula;
}
