/*
 * Fetches a signed JSON feed, picks the newest release that suits this build, and offers to open
 * its download page. A check runs from begin() through the fetch to received(), which ends the
 * session or holds the found release until present() shows it. The session stays open while a
 * release is held, which keeps begin() from starting another check. Background checks come from a
 * timer and keep their failures silent, while checks the user asks for report every outcome. The
 * delegate can refuse a check or a release, and decides whether a release found in the background
 * is shown at once.
 */
#include "Shell/FeedUpdater.h"

#include "Platform/UserDefaults.h"
#include "Platform/UserInteraction.h"
#include "Shell/DistributionConfiguration.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr int transferTimeoutMilliseconds = 30 * 1000;

// One wording for an oversized, malformed or wrongly signed feed, so the user is told the same in
// each case.
std::runtime_error untrusted()
{
    return std::runtime_error("The update information could not be verified. Try again later.");
}

// The strict Base64 text of a JSON member, or nothing.
std::optional<QByteArray> base64Member(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString())
        return std::nullopt;
    // Decoding stops at the first character that is not Base64, so a damaged member counts as
    // absent.
    const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

FeedUpdater::FeedUpdater(UpdaterDelegate& delegate, std::function<UserDefaults&()> preferences, QByteArray publicKey,
                         QObject* parent)
    : Updater(parent), delegate_(delegate), preferences_(std::move(preferences)), publicKey_(std::move(publicKey))
{
#ifdef VELMORA_VERSION
    currentVersion = QStringLiteral(VELMORA_VERSION);
#endif
    // This and the fetch below are replaceable functions; the constructor only gives them their
    // defaults.
    applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    fetch = [this](const QUrl& url, FetchResult done) { defaultFetch(url, std::move(done)); };
    schedule_ = new QTimer(this);
    // Single-shot because the two waits differ: the first check follows a start delay, and the
    // handler then rearms the timer with the regular interval.
    schedule_->setSingleShot(true);
    connect(schedule_, &QTimer::timeout, this, [this] {
        checkForUpdatesInBackground();
        schedule_->start(checkIntervalMilliseconds);
    });
}

FeedUpdater::~FeedUpdater()
{
    schedule_->stop();
}

void FeedUpdater::start()
{
    // A second call does nothing, so it cannot put the first check off again.
    if (started_)
        return;
    started_ = true;
    resetUpdateCycle();
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    // Automatic checks are on until the user has stored a choice.
    return preferences_().boolValue(automaticChecksKey).value_or(true);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    if (on == automaticallyChecksForUpdates())
        return;
    // Stored before the signal, so a listener that reads the setting back sees the new value.
    preferences_().setValue(automaticChecksKey, on);
    emit automaticallyChecksForUpdatesChanged(on);
    resetUpdateCycle();
}

// Stopping first makes this usable for both switching on and off. Before start() it arms nothing,
// so the setting can be changed early without causing a check.
void FeedUpdater::resetUpdateCycle()
{
    schedule_->stop();
    if (started_ && automaticallyChecksForUpdates())
        schedule_->start(firstCheckDelayMilliseconds);
}

void FeedUpdater::checkForUpdates()
{
    // An update found earlier and not yet shown is shown now.
    if (held_) {
        present();
        return;
    }
    begin(UpdateCheckKind::userInitiated);
}

// A held release is not fetched again; it waits for the user, and the timer merely comes round
// once more.
void FeedUpdater::checkForUpdatesInBackground()
{
    if (held_)
        return;
    begin(UpdateCheckKind::background);
}

// Signals go out only on a real change, and the flag is set first so that listeners see the new
// state.
void FeedUpdater::setSession(bool on)
{
    if (inSession_ == on)
        return;
    inSession_ = on;
    emit canCheckForUpdatesChanged(!on);
    emit sessionInProgressChanged(on);
}

void FeedUpdater::tell(const std::string& title, const std::string& message)
{
    UserInteraction::Alert alert;
    alert.title = title;
    alert.message = message;
    alert.buttons = {"OK"};
    alert.style = UserInteraction::AlertStyle::informational;
    UserInteraction::current().runAlert(alert);
}

// Each reason not to start returns before the session opens, so nothing has to be undone. A
// missing address and one that is not https get the same message.
void FeedUpdater::begin(UpdateCheckKind kind)
{
    if (inSession_)
        return;
    const bool user = kind == UpdateCheckKind::userInitiated;
    if (const auto refusal = delegate_.mayPerformCheck(kind)) {
        if (user)
            tell("Could Not Check for Updates", refusal->message);
        return;
    }
    const auto address = delegate_.feedURLString();
    const auto url = address ? DistributionConfiguration::httpsURL(QString::fromStdString(*address)) : std::nullopt;
    if (!url) {
        if (user)
            tell("Could Not Check for Updates", "The update address of this build is not a secure web address.");
        return;
    }
    // Opened before the fetch, so a second check is turned away until the answer arrives, and an
    // answer that comes at once still finds a session to close.
    setSession(true);
    // The answer may arrive after this object is gone; the weak pointer then drops it.
    QPointer<FeedUpdater> self(this);
    fetch(*url, [self, kind](std::optional<QByteArray> body, QString error) {
        if (self)
            self->received(kind, std::move(body), error);
    });
}

// Takes one of four ways: failure, nothing newer, refused by the delegate, or found. The first
// three close the session before any alert, so a new check is possible while the message is
// showing. The last leaves it open for present() to close.
void FeedUpdater::received(UpdateCheckKind kind, std::optional<QByteArray> body, const QString& error)
{
    const bool user = kind == UpdateCheckKind::userInitiated;
    std::optional<Release> release;
    try {
        // The two fixed reasons are recognised by their text and get their own explanation; any
        // other failure is quoted inside the general message.
        if (!body && error == QLatin1String(feedTooLargeReason))
            throw std::runtime_error("The update information is larger than 1 MB, more than an update feed holds, "
                                     "and was not read. Try again later.");
        if (!body && error == QLatin1String(deadlinePassedReason))
            throw std::runtime_error("The update service did not send its answer within a minute. Check the "
                                     "network connection and try again.");
        if (!body)
            throw std::runtime_error("The update service could not be reached (" + error.toStdString() +
                                     "). Check the network connection and try again.");
        release = newestRelease(*body, currentVersion);
    } catch (const std::runtime_error& failure) {
        delegate_.didAbortWithError();
        endSession();
        if (user)
            tell("Could Not Check for Updates", failure.what());
        return;
    }
    if (!release) {
        endSession();
        if (user)
            tell("You\u2019re Up to Date",
                 "Velmora " + currentVersion.toStdString() + " is the newest version available.");
        return;
    }
    if (const auto refusal = delegate_.mayProceedWithUpdate(release->version.toStdString(), kind)) {
        delegate_.didAbortWithError();
        endSession();
        if (user)
            tell("Update Not Offered", refusal->message);
        return;
    }
    held_ = release;
    // A check the user asked for is always shown at once, and the delegate is asked only about
    // background finds, with whether the app is active.
    const bool standard = user || delegate_.standardUserDriverShouldHandleShowingScheduledUpdate(
                                      applicationActive && applicationActive());
    delegate_.willHandleShowingUpdate(standard);
    if (standard)
        present();
    // Otherwise the release waits until a user-initiated check shows it.
}

void FeedUpdater::present()
{
    if (!held_)
        return;
    // A copy, so the link opened after the alert is the one the alert described, whatever happens
    // to the held release meanwhile.
    const Release release = *held_;
    UserInteraction::Alert alert;
    alert.title = "A New Version of Velmora Is Available";
    alert.message = "Velmora " + release.version.toStdString() + " is available; you have " +
                    currentVersion.toStdString() + ". Open its page to download it.";
    alert.buttons = {"Open Download Page", "Later"};
    alert.style = UserInteraction::AlertStyle::informational;
    const int choice = UserInteraction::current().runAlert(alert);
    delegate_.didReceiveUserAttention();
    if (choice == 0)
        UserInteraction::current().openURL(release.url.toString(QUrl::FullyEncoded).toStdString());
    // Emptied before the session ends, so a check started by a listener of the session signals
    // fetches afresh instead of showing this release again.
    held_.reset();
    delegate_.willFinishUpdateSession();
    endSession();
}

void FeedUpdater::endSession()
{
    setSession(false);
}

bool FeedUpdater::verifySignature(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // The fixed Ed25519 sizes: a 32-byte raw key and a 64-byte signature.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                    static_cast<size_t>(publicKey.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context)
        return false;
    // No digest is named because Ed25519 does its own hashing, and for the same reason the whole
    // message is passed in one call below.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match. OpenSSL can also return negative values for errors, which a plain
    // truth test would take for success.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}

// Compares piece by piece as numbers, so "2.10" is newer than "2.9". The shorter version is filled
// up with zeros, which makes "2" and "2.0" equal. Returns -1, 0 or 1.
int FeedUpdater::compareVersions(const QString& a, const QString& b)
{
    // "2.10 beta" reads as 2, 10; a piece's leading digits count, the rest is ignored.
    auto pieces = [](const QString& text) {
        std::vector<long long> numbers;
        for (const QString& piece : text.split('.', Qt::SkipEmptyParts)) {
            long long number = 0;
            for (const QChar c : piece) {
                // Reading stops once the number has passed a thousand million. The largest
                // possible result is therefore 10,000,000,009, which fits easily, however many
                // digits the feed contains.
                if (!c.isDigit() || number > 1'000'000'000)
                    break;
                number = number * 10 + c.digitValue();
            }
            numbers.push_back(number);
        }
        return numbers;
    };
    const auto left = pieces(a);
    const auto right = pieces(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const long long x = i < left.size() ? left[i] : 0;
        const long long y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Nothing means that no entry is newer than the current version; a feed that cannot be used throws
// instead, and received() turns that into a message.
std::optional<FeedUpdater::Release> FeedUpdater::newestRelease(const QByteArray& feed, const QString& current) const
{
    if (feed.size() > largestFeedBytes)
        throw untrusted();
    const QJsonDocument envelope = QJsonDocument::fromJson(feed);
    if (!envelope.isObject())
        throw untrusted();
    const auto payload = base64Member(envelope.object(), "payload");
    const auto signature = base64Member(envelope.object(), "signature");
    // The signature covers the decoded payload bytes, and the releases are read from those same
    // bytes only after this check. Whatever else the envelope holds is ignored.
    if (!payload || !signature || !verifySignature(publicKey_, *payload, *signature))
        throw untrusted();

    const QJsonDocument document = QJsonDocument::fromJson(*payload);
    if (!document.isObject() || !document.object().value("releases").isArray())
        throw std::runtime_error("The update information is not in a form this version understands.");
    const std::set<std::string> channels = delegate_.allowedChannels();
    std::optional<Release> newest;
    for (const QJsonValue& entry : document.object().value("releases").toArray()) {
        // An entry that is not an object reads as an empty one and is skipped for its missing
        // version, so one bad entry does not spoil the rest.
        const QJsonObject release = entry.toObject();
        const QString version = release.value("version").toString().trimmed();
        const QString channel = release.value("channel").toString();
        if (version.isEmpty())
            continue;
        // An entry without a channel is for everyone; a named channel must be among those the
        // delegate allows.
        if (!channel.isEmpty() && !channels.count(channel.toStdString()))
            continue;
        // The page is opened in the browser only when it is a plain https address.
        const auto url = DistributionConfiguration::httpsURL(release.value("url").toVariant());
        if (!url)
            continue;
        if (compareVersions(version, current) <= 0)
            continue;
        // With 2.0 installed and entries 2.1, 2.3 and 2.2, the choice goes from 2.1 to 2.3 and
        // stays there. Of two equal versions the earlier entry is kept.
        if (!newest || compareVersions(version, newest->version) > 0)
            newest = Release{version, *url};
    }
    return newest;
}

void FeedUpdater::defaultFetch(const QUrl& url, FetchResult done)
{
    // Made on first use and kept for later fetches; as a child of this object it is deleted with
    // it.
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Redirects stay on https; the final address is checked again below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(transferTimeoutMilliseconds);
    QNetworkReply* reply = network_->get(request);
    // Why the fetch was cut short by us, when it was: told instead of the network's "Operation canceled".
    auto cutShort = std::make_shared<QString>();
    // A length declared over the limit is refused with the headers: the progress signal that would also tell
    // it is held back by Qt for a tenth of a second, and a server may send nothing more.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cutShort] {
        // A missing length reads as 0 and passes here; the progress handler below then counts the
        // bytes that really arrive.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > largestFeedBytes) {
            *cutShort = QLatin1String(feedTooLargeReason);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cutShort](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so only the received count can exceed the
        // limit then.
        if (received > largestFeedBytes || total > largestFeedBytes) {
            *cutShort = QLatin1String(feedTooLargeReason);
            reply->abort();
        }
    });
    // The transfer timeout only notices silence; a server that sends a byte now and then is stopped here.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, cutShort] {
        *cutShort = QLatin1String(deadlinePassedReason);
        // The reason is stored before aborting, because abort() makes the reply finish and the
        // handler below reads the reason.
        reply->abort();
    });
    deadline->start(fetchDeadline);
    connect(reply, &QNetworkReply::finished, this, [reply, cutShort, done = std::move(done)] {
        reply->deleteLater();
        // Tested before the reply's own error, since an aborted reply also carries one, and its
        // text would hide the real reason.
        if (!cutShort->isEmpty()) {
            done(std::nullopt, *cutShort);
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            done(std::nullopt, reply->errorString());
            return;
        }
        if (reply->url().scheme() != QLatin1String("https")) {
            done(std::nullopt, QStringLiteral("the service answered from an insecure address"));
            return;
        }
        // Asking for one byte more than the limit shows that a body is too large without reading
        // all of it. This also covers a body whose size no earlier signal reported.
        const QByteArray body = reply->read(largestFeedBytes + 1);
        if (body.size() > largestFeedBytes) {
            done(std::nullopt, QLatin1String(feedTooLargeReason));
            return;
        }
        done(body, QString());
    });
}
