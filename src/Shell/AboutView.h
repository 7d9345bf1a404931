#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QToolButton;
class WorkbenchButton;

// The licence agreement, as a sheet over the About sheet.
class EULAView final : public QDialog {
    Q_OBJECT
public:
    explicit EULAView(QWidget* parent = nullptr);
    static const QString& eulaText();
};

// The About sheet: the brand, the version and build, links to the web site and support, the
// legal documents and credits.
class AboutView final : public QDialog {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);

    static constexpr const char* websiteURL = "https://qorvane.com/velmora";
    static constexpr const char* privacyURL = "https://qorvane.com/velmora/privacy";
    static constexpr const char* supportEmailURL = "mailto:support@qorvane.com";

    // "Version <short version> (<build>)", from the build's version (BuildVersion::line).
    static QString versionLine(const QString& shortVersion, const QString& build);
    static QString versionLine();

    QLabel* versionLabel() const { return version_; }
    QToolButton* supportMenuButton() const { return support_; }
    QToolButton* legalMenuButton() const { return legal_; }
    // The licence texts of what the app links and ships ("OpenSource" in the build's resources).
    static QString openSourceFolder();
    // Opens the licence agreement over this sheet.
    EULAView* showEULA();

private:
    QLabel* version_ = nullptr;
    QToolButton* support_ = nullptr;
    QToolButton* legal_ = nullptr;
};
