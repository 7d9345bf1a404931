#pragma once

#include "Shell/Updater.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QTimer;
class UserDefaults;

// The app's own small updater. It reads a signed feed from the configured https address, finds the
// newest release of an allowed channel that is newer than this build, and tells the user about it
// with a link to its page. It downloads and installs nothing.
//
// The feed is a JSON object {"payload": Base64, "signature": Base64}: the signature is the Ed25519
// signature of the payload's bytes under the configured public key, and the payload is a JSON
// object {"releases": [{"version": "2.1", "channel": "beta" (optional), "url": "https://…"}]}.
// Nothing of the feed is read before its signature is verified.
class FeedUpdater final : public Updater {
    Q_OBJECT

public:
    // The automatic-check setting is kept under this user-default key.
    static constexpr const char* automaticChecksKey = "updateAutomaticChecks";
    // A feed larger than this is refused unread.
    static constexpr qint64 largestFeedBytes = 1024 * 1024;
    // A fetch that has not ended this long after it began is given up, however slowly bytes still come.
    static constexpr int fetchDeadlineMilliseconds = 60 * 1000;
    // The reasons a fetch hands back for a feed over the size limit and for a fetch past its deadline;
    // the check tells each in a sentence of its own.
    static constexpr const char* feedTooLargeReason = "the update information is too large";
    static constexpr const char* deadlinePassedReason = "no answer came in time";
    // A background check soon after start, then once a day.
    static constexpr int firstCheckDelayMilliseconds = 60 * 1000;
    static constexpr int checkIntervalMilliseconds = 24 * 60 * 60 * 1000;

    using FetchResult = std::function<void(std::optional<QByteArray> body, QString error)>;

    FeedUpdater(UpdaterDelegate& delegate, std::function<UserDefaults&()> preferences, QByteArray publicKey,
                QObject* parent = nullptr);
    ~FeedUpdater() override;

    // Seams: how the feed is fetched (default: an https GET with a size cap and a timeout), this
    // build's version, and whether the app is active.
    std::function<void(const QUrl& url, FetchResult done)> fetch;
    // How long the default fetch waits for a whole answer.
    int fetchDeadline = fetchDeadlineMilliseconds;
    QString currentVersion;
    std::function<bool()> applicationActive;

    void start() override;
    bool canCheckForUpdates() const override { return !inSession_; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool sessionInProgress() const override { return inSession_; }
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;
    void resetUpdateCycle() override;

    // Ed25519 over `message`.
    static bool verifySignature(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);
    // Below 0 when `a` is older than `b`, 0 when equal, above 0 when newer; numeric pieces compared in turn.
    static int compareVersions(const QString& a, const QString& b);

    struct Release {
        QString version;
        QUrl url;
    };
    // The newest release of an allowed channel newer than `current`, from verified feed bytes;
    // nothing when none is newer. Throws std::runtime_error with a user-facing message for a feed
    // that cannot be trusted or read.
    std::optional<Release> newestRelease(const QByteArray& feed, const QString& current) const;

private:
    void begin(UpdateCheckKind kind);
    void received(UpdateCheckKind kind, std::optional<QByteArray> body, const QString& error);
    void present();
    void endSession();
    void setSession(bool on);
    void tell(const std::string& title, const std::string& message);
    void defaultFetch(const QUrl& url, FetchResult done);

    UpdaterDelegate& delegate_;
    std::function<UserDefaults&()> preferences_;
    QByteArray publicKey_;
    QNetworkAccessManager* network_ = nullptr;
    QTimer* schedule_ = nullptr;
    bool started_ = false;
    bool inSession_ = false;
    std::optional<Release> held_;
};
