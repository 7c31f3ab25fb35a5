#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "Models/AppSettings.h"
#include "support/FakeNotificationsProcess.h"
#include "support/NetworkLab.h"
#include "support/PrivateDBus.h"
#include "support/TestEnvironment.h"

namespace tesmar::test {

// The fixture of every test that runs in a network lab: the lab's namespaces, and for tests of the
// real `tesmar` binary its user folders, its settings, its session bus and notification server, the
// binary itself inside the lab and its store. Every test gets a temporary home with the app's
// folders; the rest is made only when the test asks for it.
//
// A test derives from LabTest (a parameterised one from LabTest and
// ::testing::WithParamInterface<P>) and puts its set-up in SetUpLab() and its clean-up in
// TearDownLab(), never in SetUp()/TearDown(): those skip the test where namespaces cannot be made
// (and fail it under TESMAR_REQUIRE_NAMESPACES=1) before SetUpLab() runs, and on a failure print
// what the test saw (describeFailure(): the apps' output; override it to add more) before the
// apps, the notification server, the buses and the lab are stopped, in that order.
//
//   class MyLab : public LabTest {
//   protected:
//       void SetUpLab() override
//       {
//           ASSERT_TRUE(buildGatewayLab());        // or addAppHost(): a host that reaches nothing
//           ASSERT_TRUE(saveSettings(gatewaySettings()));
//           ASSERT_TRUE(startBus());               // only where the test talks to the app, or
//           ASSERT_TRUE(startNotifier());          // watches its notifications
//       }
//   };
//   TEST_F(MyLab, Something)
//   {
//       ASSERT_TRUE(startApp());
//       ASSERT_TRUE(app()->waitForOutput("[Tesmar] Monitoring started", 60000));
//       ... lab().blackHole(gateway().router, ...), storePath(), callAction(...) ...
//   }
//
// Moving a test that sets all this up by hand onto the fixture: its availability check and
// makeAppFolders() go (SetUp() does both); lab_ → lab(); buildGatewayTopology() with
// setNameservers() and the lab servers → buildGatewayLab(), topo_ → gateway(); a ScratchDir home_ →
// home(); UserDefaults on ".../config/Tesmar/Tesmar.conf" and save() → saveSettings(); a
// PrivateDBus member → startBus(), bus_.connect(...) → busClient(); a FakeNotificationsProcess →
// startNotifier(), notifier(); the environment block and lab_.start(host, TESMAR_EXECUTABLE, ...) →
// launch() or startApp(); ".../data/Tesmar/metrics.db" → storePath(); the sqlite3 shell on the
// store → storeShell(), the times of the samples it stored → storedSampleTimes(); a second login
// of the user, with a runtime folder and a bus of its own (XDG_RUNTIME_DIR set by hand, a second
// PrivateDBus) → addSession(), startApp(session); printing the app's output on a failure in
// TearDown() → nothing (or describeFailure() for more). The names above are the fixture's: a
// test's own helpers must not reuse them (a member hides a helper of the same name).
//
// A lab test keeps what makes its world real: the defaults of AppSettings (interval, thresholds)
// unless the test is about another value, and the resolver at its default options.
class LabTest : public ::testing::Test {
public:
    // Wall-clock seconds since 1970, the time base of the stored samples and events.
    static double secondsNow();

    // A login session of the user: its runtime folder, its session bus (when it has one) and the
    // app started in it. Every test has one session; another login of the same user (a remote
    // desktop beside the local login, a second display) is added with addSession(). The sessions
    // share the home, the settings and the store, as one user's logins do.
    class Session {
    public:
        explicit Session(QString name, QString runtimeDir);
        ~Session();
        Session(const Session &) = delete;
        Session &operator=(const Session &) = delete;

        const QString &name() const { return name_; }
        const QString &runtimeDir() const { return runtimeDir_; }
        // The session's bus; null while it has none.
        PrivateDBus *bus() const { return bus_.get(); }
        // The app started in it by startApp(); null before.
        NetworkLab::Process *app() const { return app_.get(); }

    private:
        friend class LabTest;
        QString name_;
        QString runtimeDir_;
        std::unique_ptr<PrivateDBus> bus_;
        std::unique_ptr<NetworkLab::Process> app_; // stopped before its bus
    };

protected:
    LabTest();
    ~LabTest() override;

    void SetUp() final;
    void TearDown() final;
    // The test's own set-up and clean-up (see above).
    virtual void SetUpLab() {}
    virtual void TearDownLab() {}
    // Called in TearDown() when the test failed, while everything still runs.
    virtual void describeFailure();

    // --- The network --------------------------------------------------------------------------

    // The lab, made on first use. Its namespaces go away with the test.
    NetworkLab &lab();

    // The namespace the app runs in: "host" of either lab below.
    static QString appHost();

    // host —— router —— internet, a home network. The internet host runs the lab servers: TCP
    // :80, HTTP :8080 (each answer delayed by the milliseconds written in httpDelayFile() while
    // it exists) and DNS answering every name with the internet host's address (silent, reading
    // and dropping queries, while dnsSilenceFile() exists; answering every query with the response
    // code written in dnsFailureFile(), "2" for SERVFAIL, while that exists; each answer delayed
    // by the milliseconds written in dnsDelayFile(); the names listed in dnsMissingNamesFile(),
    // one a line, answered "no such name", or "<name> nodata" as a name without an address). The
    // host's resolver asks that server, at the resolver's default options.
    bool buildGatewayLab();
    const NetworkLab::GatewayTopology &gateway() const { return gateway_; }
    QString httpDelayFile() const { return home_.file(QStringLiteral("http-delay-ms")); }
    QString dnsSilenceFile() const { return home_.file(QStringLiteral("dns-silent")); }
    QString dnsFailureFile() const { return home_.file(QStringLiteral("dns-rcode")); }
    QString dnsDelayFile() const { return home_.file(QStringLiteral("dns-delay-ms")); }
    QString dnsMissingNamesFile() const { return home_.file(QStringLiteral("dns-missing-names")); }
    // The settings of a new user (the defaults: interval, thresholds, retention), the probes aimed
    // at the gateway lab's internet host.
    AppSettings gatewaySettings() const;

    // host —— router —— internet over IPv6 alone (NetworkLab::buildIPv6OnlyTopology): the router
    // announces itself on the host's link from fe80::1 with the prefix the host forms its address
    // in, and the host waits for both before the lab is ready. The internet host runs the lab
    // servers on its IPv6 address: TCP :443, HTTP :8080 and DNS answering every name's AAAA
    // question with that address (A questions get no address; the same silence and failure files
    // as the gateway lab's). The host's resolver asks that server over IPv6.
    bool buildIPv6OnlyLab();
    const NetworkLab::IPv6Topology &ipv6Network() const { return ipv6_; }
    // The host's interface on that network, and the router as the host reaches it ("fe80::1%if").
    QString ipv6HostInterface() const { return ipv6_.lan.ifA; }
    QString ipv6Router() const { return ipv6_.routerLinkLocal + QLatin1Char('%') + ipv6_.lan.ifA; }
    // The settings of a new user aimed at that network's internet host: its IPv6 address as the
    // ping target, names for the HTTP and DNS checks.
    AppSettings ipv6Settings() const;

    // A lone host namespace with only its loopback, for an app that must reach nothing beyond it
    // (with loopbackOnlySettings()).
    bool addAppHost();

    // --- The app's files ----------------------------------------------------------------------

    // A temporary home for this test: the app's folders (config, data, cache, runtime, home) are
    // in it, private like the real ones, and files of the test's own may be put beside them.
    const ScratchDir &home() const { return home_; }
    // The settings file and the store the app uses with these folders.
    QString configFile() const;
    QString storePath() const;
    // Writes `settings` to configFile(), as the app stores them.
    bool saveSettings(const AppSettings &settings) const;

    // The sqlite3 shell on the store for one statement, as another program of the user's uses it
    // (a test that calls it checks in SetUpLab() that the shell is there): its output, or nothing,
    // with a failure, when it failed.
    std::optional<QString> storeShell(const QString &sql) const;
    // The times of the samples stored from `since` (seconds since 1970) on, oldest first, as
    // storeShell() reads them.
    std::optional<std::vector<double>> storedSampleTimes(double since) const;

    // --- The desktop --------------------------------------------------------------------------

    // A private session bus for the app of session() (without one the app finds no bus at all).
    // While it runs, this process's own session bus is it too. `serviceDirectories`: folders of
    // service files the bus may start.
    bool startBus(const QStringList &serviceDirectories = {});
    PrivateDBus &bus() { return *session().bus_; }
    // A connection of this test to that bus, made on first use.
    QDBusConnection busClient();
    // A call of the app's actions, and a blocking call of one on busClient().
    static QDBusMessage actionMessage(const QString &method, const QVariantList &arguments = {});
    QDBusMessage callAction(const QString &method, const QVariantList &arguments = {}, int timeoutMs = 60000);
    // Whether the app's actions are on the bus (the running app owns its name).
    bool actionsOnBus();

    // The fake notification server on that bus, writing what it is shown to
    // home()/notifications.jsonl.
    bool startNotifier();
    FakeNotificationsProcess &notifier() { return *notifier_; }

    // --- The sessions -------------------------------------------------------------------------

    // The session every test has: its runtime folder is home()'s; startBus() gives it its bus.
    Session &session() { return *sessions_.front(); }
    // Another login of the same user, named `name`: its own runtime folder (private, in home()) and
    // its own session bus. Null, with a failure, when either could not be made.
    Session *addSession(const QString &name);

    // --- The app ------------------------------------------------------------------------------

    // The app's environment in `session` (session() when none is named): the folders of home(),
    // the session's runtime folder and bus (or none), offscreen, no display.
    QProcessEnvironment appEnvironment() const;
    QProcessEnvironment appEnvironment(const Session &session) const;
    // Starts the real binary in appHost() with `arguments`; its output is read with output().
    // Null, with a failure, when it could not start.
    std::unique_ptr<NetworkLab::Process> launch(const QStringList &arguments = {});
    std::unique_ptr<NetworkLab::Process> launch(const Session &session, const QStringList &arguments = {});
    // launch() kept as the session's app, in place of one started there before: its output is
    // printed when the test fails, and it is stopped (SIGTERM) when the test ends.
    bool startApp(const QStringList &arguments = {});
    bool startApp(Session &session, const QStringList &arguments = {});
    NetworkLab::Process *app() { return session().app(); }

    // Polls `done` every `periodMs` until it holds (true), `seconds` pass, or the apps started by
    // startApp() have all ended (then the answer is done()).
    bool pollFor(const std::function<bool()> &done, double seconds, int periodMs = 100);
    // Lets `seconds` pass while the apps run (less when they have all ended).
    void holdFor(double seconds);

private:
    // Starts a lab server (tesmar-labd `arguments`) in `ns` and keeps it for the test; false, with
    // a failure, when it did not become ready.
    bool startLabServer(const QString &ns, const QStringList &arguments);
    // Whether an app started by startApp() still runs (none was started: true).
    bool appsRun() const;
    // Stops the apps, the notification server and the buses, in that order.
    void stopAll();

    ScratchDir home_;
    std::unique_ptr<NetworkLab> lab_;
    NetworkLab::GatewayTopology gateway_;
    NetworkLab::IPv6Topology ipv6_;
    std::vector<std::unique_ptr<NetworkLab::Process>> servers_;
    std::vector<std::unique_ptr<Session>> sessions_; // session() first
    std::vector<Session *> busesStarted_;            // in the order their buses started
    std::optional<QDBusConnection> client_;
    std::unique_ptr<FakeNotificationsProcess> notifier_;
};

} // namespace tesmar::test
