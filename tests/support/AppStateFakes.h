#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QUuid>

#include "State/AppState.h"
#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/NotificationPosting.h"
#include "Services/DatabaseService.h"
#include "Services/HealthCheckService.h"
#include "Services/NetworkMonitorService.h"
#include "Services/SpeedTestService.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "State/StoredSettings.h"

namespace tesmar::test {

// A health check that hands out the samples a test gives it, one per started check.
class FakeHealthCheck : public HealthCheckService {
public:
    using HealthCheckService::HealthCheckService;
    void runHealthCheck(std::function<void(const NetworkMetric &)> done) override
    {
        ++started;
        pending.push_back(std::move(done));
    }
    // Finishes the check started first of those still running.
    void deliver(const NetworkMetric &metric) { deliverAt(0, metric); }
    // Finishes the `index`-th of the checks still running (0: the one started first).
    void deliverAt(std::size_t index, const NetworkMetric &metric)
    {
        ASSERT_LT(index, pending.size());
        auto done = std::move(pending[index]);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
        done(metric);
    }
    int started = 0;
    std::deque<std::function<void(const NetworkMetric &)>> pending;
};

// A path monitor that reports the path a test gives it instead of the machine's.
class ScriptedNetworkMonitor : public NetworkMonitorService {
public:
    explicit ScriptedNetworkMonitor(TimeProviding &clock, std::optional<Path> path = std::nullopt)
        : NetworkMonitorService(clock), path_(std::move(path))
    {
    }
    void start() override
    {
        if (path_)
            handlePathUpdate(*path_);
    }

    // A usable path over an interface of this type.
    static Path usable(ConnectionType type)
    {
        Path path;
        path.satisfied = true;
        path.type = type;
        path.interfaceName = type == ConnectionType::wifi ? QStringLiteral("wlan0") : QStringLiteral("eth0");
        return path;
    }

private:
    std::optional<Path> path_;
};

class SilentNotifier : public NotificationPosting {
public:
    using NotificationPosting::post;
    void post(const UserNotification &) override {}
};

// Waits until the store's thread has done everything asked of it so far.
inline void flushStore(AppState &state)
{
    ASSERT_NE(state.storeWriter(), nullptr);
    bool idle = false;
    state.storeWriter()->whenIdle([&] { idle = true; });
    ASSERT_TRUE(waitUntil([&] { return idle; }));
}

// The store works on a thread of its own: waits until it has opened the file and the state has
// taken the stored history.
inline void waitForHistory(AppState &state)
{
    ASSERT_TRUE(waitUntil([&] { return state.storeStatus().ready; }));
    // The status arrives just before the loaded history: the idle answer is handed back after both.
    if (state.storeWriter())
        flushStore(state);
}

// The test machine's interfaces, as ScriptedNetworkMonitor names them: "wlan0" is Wi-Fi, "eth0"
// wired; any other name is gone.
inline ConnectionType testInterfaceLink(const QString &interfaceName)
{
    if (interfaceName == QStringLiteral("wlan0"))
        return ConnectionType::wifi;
    if (interfaceName == QStringLiteral("eth0"))
        return ConnectionType::wired;
    return ConnectionType::unknown;
}

// A healthy sample at `at`, changed by `change`.
inline NetworkMetric healthySample(Date at, const std::function<void(NetworkMetric &)> &change = {})
{
    NetworkMetric m;
    m.id = QUuid::createUuid();
    m.timestamp = at;
    m.gatewayReachable = true;
    m.internetReachable = true;
    m.gatewayLatencyMs = 4;
    m.internetLatencyMs = 16;
    m.httpStatusCode = 200;
    m.httpResponseTimeMs = 80;
    m.httpSuccess = true;
    m.dnsResolutionTimeMs = 5;
    m.dnsSuccess = true;
    m.gatewayIP = QStringLiteral("10.231.1.1");
    if (change)
        change(m);
    return m;
}

// A sample's change when the uplink is cut: the router answers, the internet probe and HTTP do not
// (the request ran out of its time), half the probes are lost.
inline void uplinkCut(NetworkMetric &m)
{
    m.internetReachable = false;
    m.internetLatencyMs.reset();
    m.httpSuccess = false;
    m.httpStatusCode.reset();
    m.httpResponseTimeMs = 10'000;
    m.packetLossPercent = 50;
}

// The pieces an AppState needs in a test: a scratch store, the fake clock, a fake health check,
// no path monitor, a silent notifier and no loop. A speed test only when `speedServer` is given:
// then it talks to that loopback server alone (the settings in force point there, and so do those
// prepareSpeedServer() saves).
struct AppStateFakes {
    ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(1'700'000'000.0)};
    FakeHealthCheck *healthCheck = nullptr;
    LoopbackHttpServer *speedServer = nullptr;
    std::function<void(SpeedTestService::Config &)> speedConfig; // bounds of the speed test, when given

    AppState::Dependencies dependencies()
    {
        AppState::Dependencies d;
        d.clock = &clock;
        d.settings = AppSettings{};
        if (speedServer) {
            d.settings->speedTestDownloadURL = speedServer->url(QStringLiteral("/down?bytes=10000"));
            d.settings->speedTestUploadURL = speedServer->url(QStringLiteral("/up"));
        }
        d.makeStore = [this](TimeProviding &c) {
            return std::make_unique<DatabaseService>(dir.file(QStringLiteral("metrics.db")), c);
        };
        d.makeNetworkMonitor = [](TimeProviding &) { return std::unique_ptr<NetworkMonitorService>(); };
        // A file put at the store's path is opened once it has stood still this long (the app
        // waits seconds); quicker, so the tests wait less: what happens is the same.
        d.storeSettleMs = 200;
        d.makeHealthCheck = [this](const AppSettings &s, TimeProviding &c) {
            auto fake = std::make_unique<FakeHealthCheck>(s, c);
            healthCheck = fake.get();
            return fake;
        };
        d.makeSpeedTest = [this](const AppSettings &s, TimeProviding &c) -> std::unique_ptr<SpeedTestService> {
            if (!speedServer)
                return nullptr;
            SpeedTestService::Config config;
            config.latencyURL = QUrl(speedServer->url(QStringLiteral("/trace")));
            if (speedConfig)
                speedConfig(config);
            return std::make_unique<SpeedTestService>(s, config, c);
        };
        d.makeNotifier = [] { return std::make_unique<SilentNotifier>(); };
        d.interfaceLink = testInterfaceLink;
        d.startLoop = false;
        d.firstPruneDelayMs = 600'000;
        // Settings stored meanwhile are taken up when a test (or the settings window) asks.
        d.storedSettingsCheckMs = 0;
        return d;
    }

    // Routes a slow speed-test service on `server` and saves settings that point at it.
    static void prepareSpeedServer(LoopbackHttpServer &server, int delayMs = 300)
    {
        server.route("/trace", {.body = "ok", .delayMs = delayMs});
        server.route("/down", {.generatedBytes = 10'000});
        server.route("/up", {.body = "ok"});
        AppSettings saved;
        saved.speedTestDownloadURL = server.url(QStringLiteral("/down?bytes=10000"));
        saved.speedTestUploadURL = server.url(QStringLiteral("/up"));
        ASSERT_TRUE(StoredSettings::storeAll(saved));
    }

    // One tick whose check yields a sample taken at the clock's time.
    void tick(AppState &state, const std::function<void(NetworkMetric &)> &change = {})
    {
        state.performHealthCheck();
        ASSERT_NE(healthCheck, nullptr);
        healthCheck->deliver(healthySample(clock.now(), change));
    }
};

} // namespace tesmar::test
