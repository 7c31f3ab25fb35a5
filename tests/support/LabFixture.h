#pragma once

#include <functional>
#include <memory>
#include <optional>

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
// what the test saw (describeFailure(): the app's output; override it to add more) before the app,
// the notification server, the bus and the lab are stopped, in that order.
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
// launch() or startApp(); ".../data/Tesmar/metrics.db" → storePath(); printing the app's output on
// a failure in TearDown() → nothing (or describeFailure() for more). The names above are the
// fixture's: a test's own helpers must not reuse them (a member hides a helper of the same name).
//
// A lab test keeps what makes its world real: the defaults of AppSettings (interval, thresholds)
// unless the test is about another value, and the resolver at its default options.
class LabTest : public ::testing::Test {
public:
    // Wall-clock seconds since 1970, the time base of the stored samples and events.
    static double secondsNow();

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
    // and dropping queries, while dnsSilenceFile() exists). The host's resolver asks that server,
    // at the resolver's default options.
    bool buildGatewayLab();
    const NetworkLab::GatewayTopology &gateway() const { return gateway_; }
    QString httpDelayFile() const { return home_.file(QStringLiteral("http-delay-ms")); }
    QString dnsSilenceFile() const { return home_.file(QStringLiteral("dns-silent")); }
    // The settings of a new user (the defaults: interval, thresholds, retention), the probes aimed
    // at the gateway lab's internet host.
    AppSettings gatewaySettings() const;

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

    // --- The desktop --------------------------------------------------------------------------

    // A private session bus for the app (without one the app finds no bus at all). While it runs,
    // this process's own session bus is it too. `serviceDirectories`: folders of service files
    // the bus may start.
    bool startBus(const QStringList &serviceDirectories = {});
    PrivateDBus &bus() { return *bus_; }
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

    // --- The app ------------------------------------------------------------------------------

    // The app's environment: the folders of home(), the bus (or none), offscreen, no display.
    QProcessEnvironment appEnvironment() const;
    // Starts the real binary in appHost() with `arguments`; its output is read with output().
    // Null, with a failure, when it could not start.
    std::unique_ptr<NetworkLab::Process> launch(const QStringList &arguments = {});
    // launch() kept as the test's app: its output is printed when the test fails, and it is
    // stopped (SIGTERM) when the test ends.
    bool startApp(const QStringList &arguments = {});
    NetworkLab::Process *app() { return app_.get(); }

    // Polls `done` every `periodMs` until it holds (true), `seconds` pass, or the app started by
    // startApp() has ended (then the answer is done()).
    bool pollFor(const std::function<bool()> &done, double seconds, int periodMs = 100);

private:
    ScratchDir home_;
    std::unique_ptr<NetworkLab> lab_;
    NetworkLab::GatewayTopology gateway_;
    std::vector<std::unique_ptr<NetworkLab::Process>> servers_;
    std::unique_ptr<PrivateDBus> bus_;
    std::optional<QDBusConnection> client_;
    std::unique_ptr<FakeNotificationsProcess> notifier_;
    std::unique_ptr<NetworkLab::Process> app_;
};

} // namespace tesmar::test
