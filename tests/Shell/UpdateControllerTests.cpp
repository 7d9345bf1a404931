#include "Shell/UpdateController.h"

#include "Controls/AppearanceToggle.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/UserDefaults.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/AboutView.h"
#include "Shell/AppUpdateViews.h"
#include "Shell/DistributionConfiguration.h"
#include "Shell/FeedUpdater.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/FeedSigner.h"
#include "Support/MainLoopWait.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QLabel>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <fstream>
#include <gtest/gtest.h>

using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

const QString validKey = QByteArray(32, '\x07').toBase64();

void drainMainQueue() { velmora::test::runMainLoopTurns(5); }

// Stands in for the updater: records what the controller asks of it.
class FakeUpdater final : public Updater {
public:
    void start() override { ++starts; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    bool sessionInProgress() const override { return session; }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void resetUpdateCycle() override { ++cycleResets; }

    void reportCanCheck(bool value)
    {
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }

    bool canCheck = true;
    bool automatic = true;
    bool session = false;
    int starts = 0, userChecks = 0, backgroundChecks = 0, cycleResets = 0;
};

class UpdateControllerTest : public ::testing::Test {
protected:
    UpdateControllerTest()
    {
        controller.applicationActive = [this] { return active; };
        controller.configurationSource = [this] { return configuration; };
        controller.makeUpdater = [this](UpdaterDelegate&, const QVariantMap&) -> std::unique_ptr<Updater> {
            ++created;
            auto updater = std::make_unique<FakeUpdater>();
            fake = updater.get();
            return updater;
        };
    }
    void configure()
    {
        configuration = {{"UpdateFeedURL", "https://updates.qorvane.com/velmora/feed.json"}, {"UpdatePublicKey", validKey}};
    }

    ScopedUserInteraction ui;
    InMemoryUserDefaults defaults;
    AppState state{false};
    QVariantMap configuration;
    bool active = true;
    int created = 0;
    FakeUpdater* fake = nullptr;
    UpdateController controller{[this]() -> UserDefaults& { return defaults; }};
};

} // namespace

TEST(DistributionConfiguration, FeedAddressesAcceptedOnlyWhenPlainHttps)
{
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(QStringLiteral("https://updates.qorvane.com:8443/velmora/feed.json?channel=2")), true},
        {QVariant(QStringLiteral("https://updates.qorvane.com")), true},
        {QVariant(42), false},
        {QVariant(QStringList{"https://updates.qorvane.com"}), false},
        {QVariant(QStringLiteral("http://updates.qorvane.com/feed")), false},
        {QVariant(QStringLiteral("ftp://updates.qorvane.com/feed")), false},
        {QVariant(QStringLiteral("HTTPS://updates.qorvane.com/feed")), false},
        {QVariant(QStringLiteral("https://updates.example/feed")), false},
        {QVariant(QStringLiteral("https://updates.invalid/feed")), false},
        {QVariant(QStringLiteral("https://user@updates.qorvane.com/feed")), false},
        {QVariant(QStringLiteral("https://user:secret@updates.qorvane.com/feed")), false},
        {QVariant(QStringLiteral("https://updates.qorvane.com/feed#latest")), false},
        {QVariant(QStringLiteral("https:///feed")), false},
        {QVariant(QStringLiteral("")), false},
    };
    for (const auto& [value, accepted] : cases)
        EXPECT_EQ(DistributionConfiguration::httpsURL(value).has_value(), accepted) << value.toString().toStdString();
}

TEST(DistributionConfiguration, PublicKeyMustBeStrictBase64OfThirtyTwoBytes)
{
    const QString withBreak = validKey.left(20) + "\n" + validKey.mid(20);
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(validKey), true},
        {QVariant(QString(QByteArray(31, '\x01').toBase64())), false},
        {QVariant(QString(QByteArray(33, '\x01').toBase64())), false},
        {QVariant(withBreak), false},
        {QVariant(" " + validKey), false},
        {QVariant(validKey.chopped(1)), false}, // padding missing
        {QVariant(QByteArray(32, '\x07')), false},
        {QVariant(), false},
    };
    for (const auto& [value, accepted] : cases)
        EXPECT_EQ(DistributionConfiguration::publicKey(value).has_value(), accepted) << value.toString().toStdString();
}

TEST(DistributionConfiguration, ReadsTheResourceFileOrNothing)
{
    TempDir dir;
    EXPECT_TRUE(DistributionConfiguration::values(dir.path()).isEmpty());
    std::ofstream(dir.file("Distribution.json")) << "[1, 2]";
    EXPECT_TRUE(DistributionConfiguration::values(dir.path()).isEmpty());
    std::ofstream(dir.file("Distribution.json")) << "{ \"UpdateFeedURL\": \"https://a.qorvane.com/f\", \"UpdatePublicKey\": \""
                                                 << validKey.toStdString() << "\" }";
    const QVariantMap values = DistributionConfiguration::values(dir.path());
    EXPECT_EQ(values.value("UpdateFeedURL").toString(), "https://a.qorvane.com/f");
    EXPECT_TRUE(DistributionConfiguration::isConfigured(values));
    // The shipped build is not connected to any feed.
    EXPECT_FALSE(DistributionConfiguration::isConfigured(DistributionConfiguration::values(DistributionConfiguration::resourceFolder())));
}

TEST(UpdateAvailability, VersionGateTakesTheFirstPieceAsTheMajorVersion)
{
    for (const char* version : {"2", "2.0.1", "2.10 beta", ".2.1", "+2.3"})
        EXPECT_TRUE(UpdateAvailability::permitsVersion(version, 2)) << version;
    for (const char* version : {"10.0", "3.0", "1.9", "v2.0", " 2.0", "", "...", "2beta.1", "-2"})
        EXPECT_FALSE(UpdateAvailability::permitsVersion(version, 2)) << version;
}

TEST_F(UpdateControllerTest, UnconfiguredBuildExplainsItselfAndStillKeepsTheChannelChoice)
{
    defaults.setValue("includeBetaUpdates", true);
    UpdateController fresh([this]() -> UserDefaults& { return defaults; });
    fresh.configurationSource = [] { return QVariantMap{{"UpdateFeedURL", "http://updates.qorvane.com/feed"}}; };
    fresh.attach(state);
    fresh.attach(state);
    EXPECT_EQ(fresh.updater(), nullptr);
    EXPECT_FALSE(fresh.isConfigured());
    EXPECT_TRUE(fresh.includeBetas());
    EXPECT_EQ(fresh.menuTitle(), "Check for Updates\u2026");
    EXPECT_TRUE(fresh.commandEnabled());

    fresh.checkForUpdates();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Updates Are Not Configured");
    EXPECT_EQ(ui->alerts[0].message, "This build is not connected to the update service.");

    fresh.setIncludeBetas(false);
    EXPECT_EQ(defaults.boolValue("includeBetaUpdates"), false);

    // The settings group: switches off limits, the button as the menu item.
    AppUpdateSettings settings(fresh, state);
    QAction item;
    AppUpdateMenu::update(item, fresh);
    EXPECT_FALSE(settings.automaticChecksSwitch()->isEnabled());
    EXPECT_TRUE(settings.automaticChecksSwitch()->control()->isChecked());
    EXPECT_FALSE(settings.includeBetasSwitch()->isEnabled());
    EXPECT_FALSE(settings.includeBetasSwitch()->control()->isChecked());
    EXPECT_EQ(settings.commandButton()->text(), item.text());
    EXPECT_TRUE(settings.commandButton()->isEnabled());

    // Busy: neither the menu item nor the button, and the command does nothing.
    state.referenceVideo().setIsLoading(true);
    drainMainQueue();
    AppUpdateMenu::update(item, fresh);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(settings.commandButton()->isEnabled());
    fresh.checkForUpdates();
    EXPECT_EQ(ui->alerts.size(), 1u);
    state.referenceVideo().setIsLoading(false);

    // The channel choice shows as it is stored, even though its switch is off limits.
    fresh.setIncludeBetas(true);
    drainMainQueue();
    EXPECT_TRUE(settings.includeBetasSwitch()->control()->isChecked());
    EXPECT_TRUE(settings.commandButton()->isEnabled());
}

TEST(AppUpdateSettingsVersion, FallsBackWhereTheBuildSaysNothing)
{
    // One build number from one place: App Settings and About say the same.
    EXPECT_EQ(AppUpdateSettings::versionLine("", ""), "Version 2.0 (36)");
    EXPECT_EQ(AppUpdateSettings::versionLine(), AboutView::versionLine());
    EXPECT_EQ(AppUpdateSettings::versionLine("2.3", "140"), "Version 2.3 (140)");
}

TEST_F(UpdateControllerTest, AttachingTwiceMakesOneUpdaterWithOneSetOfObservations)
{
    configure();
    controller.attach(state);
    controller.attach(state);
    ASSERT_EQ(created, 1);
    EXPECT_EQ(fake->starts, 1);
    fake->reportCanCheck(false);
    EXPECT_FALSE(controller.canCheck());
    // Nothing found or pending and the updater cannot check: the command is off.
    EXPECT_FALSE(controller.commandEnabled());
    drainMainQueue();
    EXPECT_EQ(fake->backgroundChecks + fake->userChecks, 0);
}

TEST_F(UpdateControllerTest, ScheduledCheckWhileBusyWaitsForIdleAndActive)
{
    configure();
    controller.attach(state);
    state.setIsExporting(true);
    const auto refusal = controller.mayPerformCheck(UpdateCheckKind::background);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, 1);
    EXPECT_EQ(refusal->message, "Finish playback, export, or saving before checking for updates.");
    EXPECT_EQ(controller.deferredAction(), ScheduledUpdateAction::check);
    // A user's check is refused without being remembered.
    EXPECT_TRUE(controller.mayPerformCheck(UpdateCheckKind::userInitiated));

    active = false;
    state.setIsExporting(false);
    drainMainQueue();
    EXPECT_EQ(fake->backgroundChecks, 0); // not frontmost yet
    active = true;
    state.setIsSavingShow(true);
    state.setIsSavingShow(false);
    drainMainQueue();
    EXPECT_EQ(fake->backgroundChecks, 1);
    EXPECT_EQ(controller.deferredAction(), ScheduledUpdateAction::none);
}

TEST_F(UpdateControllerTest, SwitchingAutomaticChecksOffDropsTheHeldCheck)
{
    configure();
    controller.attach(state);
    AppUpdateSettings settings(controller, state);
    EXPECT_TRUE(settings.automaticChecksSwitch()->isEnabled());
    state.setIsExporting(true);
    ASSERT_TRUE(controller.mayPerformCheck(UpdateCheckKind::background));
    settings.automaticChecksSwitch()->control()->click();
    EXPECT_FALSE(fake->automatic);
    EXPECT_FALSE(controller.automaticChecks());
    EXPECT_EQ(controller.deferredAction(), ScheduledUpdateAction::none);
    state.setIsExporting(false);
    drainMainQueue();
    EXPECT_EQ(fake->backgroundChecks, 0);
}

TEST_F(UpdateControllerTest, FoundUpdatesPassTheVersionGateAndWaitWhileBusy)
{
    configure();
    controller.attach(state);
    auto refusal = controller.mayProceedWithUpdate("3.0", UpdateCheckKind::userInitiated);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, (UpdateRefusal{2, "This update belongs to a different major version of Velmora."}));
    EXPECT_FALSE(controller.mayProceedWithUpdate("2.1", UpdateCheckKind::background));

    state.setIsExporting(true);
    refusal = controller.mayProceedWithUpdate("2.1", UpdateCheckKind::background);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, (UpdateRefusal{1, "Finish the current operation before installing an update."}));
    EXPECT_EQ(controller.deferredAction(), ScheduledUpdateAction::check);
    state.setIsExporting(false);
    drainMainQueue();
    EXPECT_EQ(fake->backgroundChecks, 1);
}

TEST_F(UpdateControllerTest, ScheduledUpdateFoundInTheBackgroundIsShownOnceTheAppIsActive)
{
    configure();
    controller.attach(state);
    drainMainQueue();
    active = false;
    EXPECT_FALSE(controller.standardUserDriverShouldHandleShowingScheduledUpdate(true));
    fake->session = true;
    controller.willHandleShowingUpdate(false);
    EXPECT_EQ(controller.menuTitle(), "Update Available\u2026");
    EXPECT_EQ(controller.deferredAction(), ScheduledUpdateAction::show);
    drainMainQueue();
    EXPECT_EQ(fake->userChecks, 0);

    active = true;
    EXPECT_TRUE(controller.standardUserDriverShouldHandleShowingScheduledUpdate(true));
    EXPECT_FALSE(controller.standardUserDriverShouldHandleShowingScheduledUpdate(false));
    emit fake->sessionInProgressChanged(true); // any trigger event resumes
    drainMainQueue();
    EXPECT_EQ(fake->userChecks, 1);
    controller.didReceiveUserAttention();
    controller.willFinishUpdateSession();
    EXPECT_EQ(controller.menuTitle(), "Check for Updates\u2026");
}

TEST_F(UpdateControllerTest, RelaunchHeldBackWhilePlayingAndRunAfterEditorsCommit)
{
    configure();
    controller.attach(state);
    int relaunches = 0;
    EXPECT_FALSE(controller.shouldPostponeRelaunch([&] { ++relaunches; }));
    EXPECT_FALSE(controller.installationPending());

    controller.willInstallUpdate();
    EXPECT_TRUE(controller.installationRequested());
    state.setIsSavingShow(true);
    EXPECT_TRUE(controller.shouldPostponeRelaunch([&] { ++relaunches; }));
    EXPECT_EQ(controller.menuTitle(), "Install Update\u2026");
    controller.checkForUpdates(); // busy: nothing
    EXPECT_EQ(relaunches, 0);
    state.setIsSavingShow(false);

    fake->reportCanCheck(false);
    EXPECT_TRUE(controller.commandEnabled());
    {
        Cancellable refusing = DocumentEditing::observeCommitRequests([] { return false; });
        controller.checkForUpdates();
    }
    EXPECT_EQ(ui->beeps, 1);
    EXPECT_EQ(relaunches, 0);
    EXPECT_EQ(controller.menuTitle(), "Install Update\u2026");
    controller.checkForUpdates();
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(controller.installationPending());

    // An aborted run forgets the announced installation.
    EXPECT_TRUE(controller.willInstallUpdateOnQuit([] {}));
    controller.didAbortWithError();
    EXPECT_FALSE(controller.installationRequested());
    EXPECT_FALSE(controller.installationPending());
}

TEST_F(UpdateControllerTest, BetaChannelChoiceTakesEffectAtOnceAndIsRemembered)
{
    configure();
    controller.attach(state);
    EXPECT_TRUE(controller.allowedChannels().empty());
    controller.setIncludeBetas(true);
    EXPECT_EQ(controller.allowedChannels(), (std::set<std::string>{"beta"}));
    EXPECT_EQ(fake->cycleResets, 1);
    UpdateController relaunched([this]() -> UserDefaults& { return defaults; });
    EXPECT_TRUE(relaunched.includeBetas());
    EXPECT_EQ(controller.feedURLString(), "https://updates.qorvane.com/velmora/feed.json");
}

using velmora::test::FeedSigner;
using velmora::test::feedRelease;

TEST_F(UpdateControllerTest, FeedUpdaterTellsOfTheNewestVerifiedReleaseAndInstallsNothing)
{
    FeedSigner signer;
    configure();
    configuration["UpdatePublicKey"] = QString(signer.publicKey.toBase64());
    QByteArray served;
    std::vector<QUrl> fetched;
    FeedUpdater* feed = nullptr;
    controller.makeUpdater = [&](UpdaterDelegate& delegate, const QVariantMap& values) -> std::unique_ptr<Updater> {
        auto updater = std::make_unique<FeedUpdater>(
            delegate, [this]() -> UserDefaults& { return defaults; },
            *DistributionConfiguration::publicKey(values.value("UpdatePublicKey")));
        updater->currentVersion = "2.0.3";
        updater->applicationActive = [this] { return active; };
        updater->fetch = [&](const QUrl& url, FeedUpdater::FetchResult done) {
            fetched.push_back(url);
            done(served, QString());
        };
        feed = updater.get();
        return updater;
    };
    controller.attach(state);
    ASSERT_NE(feed, nullptr);

    const QJsonArray releases{feedRelease("2.1", "https://qorvane.com/velmora/2.1"),
                              feedRelease("2.4", "https://qorvane.com/velmora/2.4", "beta"),
                              feedRelease("2.2", "http://qorvane.com/velmora/2.2"), // not a secure page: skipped
                              feedRelease("1.9", "https://qorvane.com/velmora/1.9")};
    served = signer.feed(releases);
    ui->answerAlert("Open Download Page");
    controller.checkForUpdates();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].toString(), "https://updates.qorvane.com/velmora/feed.json");
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "A New Version of Velmora Is Available");
    EXPECT_NE(ui->alerts[0].message.find("2.1"), std::string::npos);
    EXPECT_EQ(ui->openedURLs, (std::vector<std::string>{"https://qorvane.com/velmora/2.1"}));
    EXPECT_FALSE(feed->sessionInProgress());
    EXPECT_FALSE(controller.updateAvailable());

    // With betas the newer preview is offered.
    controller.setIncludeBetas(true);
    ui->answerAlert("Later");
    controller.checkForUpdates();
    ASSERT_EQ(ui->alerts.size(), 2u);
    EXPECT_NE(ui->alerts[1].message.find("2.4"), std::string::npos);
    EXPECT_EQ(ui->openedURLs.size(), 1u);

    // A changed payload fails its signature and nothing of it is offered.
    served = signer.feed(releases, true);
    controller.checkForUpdates();
    ASSERT_EQ(ui->alerts.size(), 3u);
    EXPECT_EQ(ui->alerts[2].title, "Could Not Check for Updates");
    EXPECT_EQ(ui->alerts[2].message, "The update information could not be verified. Try again later.");

    // Nothing newer than this build.
    served = signer.feed(QJsonArray{feedRelease("2.0.3", "https://qorvane.com/velmora/2.0.3")});
    controller.checkForUpdates();
    ASSERT_EQ(ui->alerts.size(), 4u);
    EXPECT_EQ(ui->alerts[3].title, "You\u2019re Up to Date");

    // A scheduled check while inactive holds the update until the app comes to the front.
    served = signer.feed(releases);
    active = false;
    feed->checkForUpdatesInBackground();
    EXPECT_EQ(ui->alerts.size(), 4u);
    EXPECT_TRUE(controller.updateAvailable());
    EXPECT_EQ(controller.menuTitle(), "Update Available\u2026");
    EXPECT_TRUE(controller.commandEnabled());
    ui->answerAlert("Later");
    active = true;
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    drainMainQueue();
    ASSERT_EQ(ui->alerts.size(), 5u);
    EXPECT_EQ(ui->alerts[4].title, "A New Version of Velmora Is Available");
    EXPECT_FALSE(controller.updateAvailable());
    EXPECT_EQ(fetched.size(), 5u); // the held update was shown without fetching again
}

TEST(FeedUpdater, ComparesVersionsPieceByPiece)
{
    EXPECT_LT(FeedUpdater::compareVersions("2.9", "2.10"), 0);
    EXPECT_EQ(FeedUpdater::compareVersions("2.0", "2"), 0);
    EXPECT_GT(FeedUpdater::compareVersions("2.1.1", "2.1"), 0);
    EXPECT_LT(FeedUpdater::compareVersions("1.9", "2.0.3"), 0);
}

namespace {

// A local https server with a certificate of its own, trusted by this test program while it exists.
// `answer` writes the reply to each request on the socket it is given.
class SlowFeedServer {
public:
    explicit SlowFeedServer(std::function<void(QSslSocket*)> answer) : answer_(std::move(answer))
    {
        const std::string key = (dir.path() / "key.pem").string();
        const std::string certificate = (dir.path() / "certificate.pem").string();
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key + "' -out '"
                                    + certificate + "' -days 1 -subj /CN=localhost"
                                    + " -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        QFile keyFile(QString::fromStdString(key));
        QFile certificateFile(QString::fromStdString(certificate));
        if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
            return;
        const QSslCertificate own(&certificateFile, QSsl::Pem);
        QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
        serving.setLocalCertificate(own);
        serving.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
        server.setSslConfiguration(serving);
        server.setHandshakeTimeout(velmora::test::waitLimitMs); // a busy machine's handshake is slow, not failed
        QSslConfiguration trusting = previous_;
        trusting.addCaCertificate(own);
        QSslConfiguration::setDefaultConfiguration(trusting);
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection()))
                QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                    if (socket->readAll().contains("\r\n\r\n"))
                        answer_(socket);
                });
        });
        ready = server.listen(QHostAddress::LocalHost);
    }
    ~SlowFeedServer() { QSslConfiguration::setDefaultConfiguration(previous_); }

    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/feed.json").arg(server.serverPort())); }

    bool ready = false;

private:
    TempDir dir;
    QSslServer server;
    QSslConfiguration previous_ = QSslConfiguration::defaultConfiguration();
    std::function<void(QSslSocket*)> answer_;
};

} // namespace

TEST_F(UpdateControllerTest, AFeedThatComesTooSlowlyOrTooLargeEndsTheCheckWithItsOwnSentence)
{
    FeedSigner signer;
    configure();
    configuration["UpdatePublicKey"] = QString(signer.publicKey.toBase64());
    FeedUpdater* feed = nullptr;
    QUrl served;
    std::function<void(const QUrl&, FeedUpdater::FetchResult)> realFetch;
    controller.makeUpdater = [&](UpdaterDelegate& delegate, const QVariantMap& values) -> std::unique_ptr<Updater> {
        auto updater = std::make_unique<FeedUpdater>(
            delegate, [this]() -> UserDefaults& { return defaults; },
            *DistributionConfiguration::publicKey(values.value("UpdatePublicKey")));
        updater->currentVersion = "2.0.3";
        updater->applicationActive = [this] { return active; };
        // The app's own fetch, sent to the local server in place of the configured address.
        realFetch = updater->fetch;
        updater->fetch = [&](const QUrl&, FeedUpdater::FetchResult done) { realFetch(served, std::move(done)); };
        feed = updater.get();
        return updater;
    };
    controller.attach(state);
    ASSERT_NE(feed, nullptr);

    // The trickle ends only at the fetch's deadline, which the test shortens; the large feeds end by their size
    // alone, with no deadline that a busy machine could reach first.
    struct Case {
        const char* name;
        std::function<void(QSslSocket*)> answer;
        std::string message;
        int deadlineMs;
    };
    // One byte every 50 ms keeps the transfer from ever falling silent.
    auto trickle = [](QSslSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("{"); });
        timer->start(50);
    };
    auto declaredLarge = [](QSslSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n");
        socket->write(QByteArray(4096, ' '));
    };
    auto chunkedLarge = [](QSslSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        const QByteArray chunk(65536, ' ');
        for (int i = 0; i < 20; ++i)
            socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        socket->write("0\r\n\r\n");
    };
    const std::string tooLarge = "The update information is larger than 1 MB, more than an update feed holds, and was "
                                 "not read. Try again later.";
    const std::vector<Case> cases{
        {"a server that sends a byte now and then", trickle,
         "The update service did not send its answer within a minute. Check the network connection and try again.",
         600},
        {"a feed that says it is over 1 MB", declaredLarge, tooLarge, velmora::test::waitLimitMs},
        {"a feed over 1 MB without a length", chunkedLarge, tooLarge, velmora::test::waitLimitMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowFeedServer server(c.answer);
        if (!server.ready)
            GTEST_SKIP() << "no local https server can be started here";
        served = server.url();
        ui->alerts.clear();
        feed->fetchDeadline = c.deadlineMs;
        controller.checkForUpdates();
        // The trickle would take over an hour to send its length: an alert at all means the fetch was cut short.
        ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return !ui->alerts.empty(); }));
        EXPECT_EQ(ui->alerts[0].title, "Could Not Check for Updates");
        EXPECT_EQ(ui->alerts[0].message, c.message);
        EXPECT_FALSE(feed->sessionInProgress());
        EXPECT_TRUE(controller.commandEnabled());
    }
}
