// The port scan against loopback listeners: the open set exactly right, progress that counts
// finished probes, invalid ports never probed, cancel, and the order in which a screen sees changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QSet>

#include "Services/NetworkDiagnosticsService.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackSockets.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

using test::LoopbackSocket;
using test::SaturatedListener;
using test::spin;
using test::waitUntil;
using Result = NetworkDiagnosticsService::PortScanResult;

const QString loopback = QStringLiteral("127.0.0.1");

QList<int> portsOf(const QList<Result> &results)
{
    QList<int> ports;
    for (const Result &r : results)
        ports.append(r.port);
    return ports;
}

// Everything a screen would see, in order.
struct Recorder {
    QStringList events;
    std::vector<double> progress;
    bool resultsSeenWhileRunning = false;

    explicit Recorder(NetworkDiagnosticsService &s)
    {
        QObject::connect(&s, &NetworkDiagnosticsService::portScanProgressChanged, &s, [this, &s] {
            progress.push_back(s.portScanProgress());
            if (s.isRunningPortScan() && !s.portScanResults().isEmpty())
                resultsSeenWhileRunning = true;
        });
        QObject::connect(&s, &NetworkDiagnosticsService::portScanResultsChanged, &s,
            [this, &s] { events << QStringLiteral("results %1").arg(s.portScanResults().size()); });
        QObject::connect(&s, &NetworkDiagnosticsService::isRunningPortScanChanged, &s,
            [this, &s] { events << (s.isRunningPortScan() ? QStringLiteral("running") : QStringLiteral("idle")); });
    }
};

TEST(PortScanTables, WellKnownPortsAndDefaultList)
{
    EXPECT_EQ(NetworkDiagnosticsService::wellKnownPorts().size(), 35);
    EXPECT_EQ(NetworkDiagnosticsService::serviceName(5901), QStringLiteral("VNC-1"));
    EXPECT_EQ(NetworkDiagnosticsService::serviceName(631), QStringLiteral("IPP (Printing)"));
    EXPECT_EQ(NetworkDiagnosticsService::serviceName(3000), QStringLiteral("Unknown"));
    EXPECT_EQ(NetworkDiagnosticsService::defaultPorts(),
        (QList<int>{21, 22, 23, 25, 53, 80, 110, 143, 443, 445, 548, 587, 993, 995, 3306, 3389, 5432, 5900, 8080, 8443}));
    for (const int port : NetworkDiagnosticsService::defaultPorts())
        EXPECT_NE(NetworkDiagnosticsService::serviceName(port), QStringLiteral("Unknown")) << port;
}

TEST(PortScanTables, OnlyPortsWithinOneTo65535AreProbed)
{
    EXPECT_EQ(NetworkDiagnosticsService::probedPorts({0, 1, -1, 80, 65535, 65536, 80, 70000, -65535, 443,
                  4294967376LL, -4294967216LL, 9223372036854775807LL}),
        (QList<int>{1, 80, 65535, 80, 443}));
}

TEST(PortScan, OpenAndClosedSetsAreExactAndProgressCountsFinishedProbes)
{
    std::vector<std::unique_ptr<LoopbackSocket>> open, closed;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<LoopbackSocket>(16));
        closed.push_back(std::make_unique<LoopbackSocket>(-1)); // bound, not listening: refuses
        ASSERT_TRUE(open.back()->ok() && closed.back()->ok());
    }
    // Shuffled, one open port twice, and entries that must never reach a probe.
    const QList<qint64> list{closed[2]->port(), open[1]->port(), 0, closed[0]->port(), open[0]->port(), 65536,
        open[1]->port(), -7, closed[1]->port(), open[2]->port(), 70000};

    NetworkDiagnosticsService service;
    Recorder recorder(service);
    service.runPortScan(loopback, list);
    EXPECT_TRUE(service.isRunningPortScan());
    EXPECT_TRUE(service.portScanResults().isEmpty());
    EXPECT_EQ(service.portScanProgress(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningPortScan(); }));

    const QList<Result> results = service.portScanResults();
    QList<int> expectedPorts = NetworkDiagnosticsService::probedPorts(list);
    std::sort(expectedPorts.begin(), expectedPorts.end());
    EXPECT_EQ(portsOf(results), expectedPorts);
    QSet<int> openPorts;
    for (const auto &l : open)
        openPorts.insert(l->port());
    QSet<QUuid> distinct;
    for (const Result &r : results) {
        distinct.insert(r.id);
        EXPECT_EQ(r.isOpen, openPorts.contains(r.port)) << r.port;
        EXPECT_EQ(r.responseTimeMs.has_value(), r.isOpen) << r.port;
        if (r.responseTimeMs) {
            EXPECT_GE(*r.responseTimeMs, 0.0);
        }
        EXPECT_EQ(r.serviceName, QStringLiteral("Unknown"));
    }
    EXPECT_EQ(distinct.size(), results.size());

    // One step per finished probe: 1/7, 2/7, ... 7/7, never backwards, never a result while running.
    ASSERT_EQ(recorder.progress.size(), 7u);
    for (size_t k = 0; k < recorder.progress.size(); ++k)
        EXPECT_DOUBLE_EQ(recorder.progress[k], double(k + 1) / 7.0);
    EXPECT_FALSE(recorder.resultsSeenWhileRunning);
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("running"), QStringLiteral("results 7"), QStringLiteral("idle")}));
}

TEST(PortScan, WithoutAListTheTwentyDefaultPortsAreProbed)
{
    NetworkDiagnosticsService service;
    service.runPortScan(loopback);
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningPortScan(); }));
    EXPECT_EQ(portsOf(service.portScanResults()), NetworkDiagnosticsService::defaultPorts());
    EXPECT_EQ(service.portScanProgress(), 1.0);
}

TEST(PortScan, ListsWithNothingToProbeEndWithNoResults)
{
    for (const QList<qint64> &list : {QList<qint64>{}, QList<qint64>{0, -1, 65536, 4294967376LL}}) {
        NetworkDiagnosticsService service;
        Recorder recorder(service);
        service.runPortScan(loopback, list);
        EXPECT_TRUE(service.isRunningPortScan());
        ASSERT_TRUE(waitUntil([&] { return !service.isRunningPortScan(); }));
        EXPECT_TRUE(service.portScanResults().isEmpty());
        EXPECT_EQ(service.portScanProgress(), 0.0);
        EXPECT_TRUE(recorder.progress.empty());
    }
}

// A host that gives nothing to connect to is a failure of the scan, not a list of closed ports;
// the next run clears it. (Names the resolver rejects are tested isolated, with the screen.)
TEST(PortScan, AHostWithoutAddressIsReportedAndNothingIsProbed)
{
    for (const QString &host : {QString(), QStringLiteral("   ")}) {
        NetworkDiagnosticsService service;
        service.runPortScan(host, QList<qint64>{443, 22, 80});
        EXPECT_EQ(service.portScanHost(), host);
        ASSERT_TRUE(waitUntil([&] { return !service.isRunningPortScan(); }));
        EXPECT_TRUE(service.portScanResults().isEmpty());
        EXPECT_EQ(service.portScanError(), QStringLiteral("Enter a host name or IP address."));
        EXPECT_EQ(service.portScanProgress(), 0.0);

        LoopbackSocket listener(16);
        ASSERT_TRUE(listener.ok());
        service.runPortScan(loopback, QList<qint64>{listener.port()});
        EXPECT_EQ(service.portScanError(), std::nullopt);
        EXPECT_EQ(service.portScanHost(), loopback);
        ASSERT_TRUE(waitUntil([&] { return !service.isRunningPortScan(); }));
        ASSERT_EQ(service.portScanResults().size(), 1);
        EXPECT_TRUE(service.portScanResults().front().isOpen);
    }
}

TEST(PortScan, CancelKeepsTheProbesUnderWayAndStartsNoMore)
{
    SaturatedListener tarpit; // handshakes never complete: each probe runs to its time-out
    ASSERT_TRUE(tarpit.saturated());
    LoopbackSocket listener(16);
    ASSERT_TRUE(listener.ok());

    NetworkDiagnosticsService::Config config;
    config.portTimeout = std::chrono::milliseconds(1500);
    NetworkDiagnosticsService service(config);
    QList<qint64> list;
    for (int i = 0; i < 25; ++i)
        list.append(tarpit.port());
    for (int i = 0; i < 10; ++i)
        list.append(listener.port());

    service.runPortScan(loopback, list);
    spin(100); // the first 20 probes are under way
    service.cancelPortScan();
    EXPECT_TRUE(service.shouldCancelPortScan());
    EXPECT_TRUE(service.isRunningPortScan());
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningPortScan(); }));

    const QList<Result> results = service.portScanResults();
    ASSERT_EQ(results.size(), 20);
    for (const Result &r : results) {
        EXPECT_EQ(r.port, tarpit.port());
        EXPECT_FALSE(r.isOpen);
    }
    EXPECT_DOUBLE_EQ(service.portScanProgress(), 20.0 / 35.0);

    // The next run clears the request.
    service.runPortScan(loopback, QList<qint64>{listener.port()});
    EXPECT_FALSE(service.shouldCancelPortScan());
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningPortScan(); }));
    ASSERT_EQ(service.portScanResults().size(), 1);
    EXPECT_TRUE(service.portScanResults().front().isOpen);
}

TEST(PortScan, ARunRequestWhileScanningIsIgnored)
{
    LoopbackSocket listener(16);
    ASSERT_TRUE(listener.ok());
    NetworkDiagnosticsService service;
    service.runPortScan(loopback, QList<qint64>{listener.port()});
    service.cancelPortScan();
    service.runPortScan(loopback, QList<qint64>{1, 2, 3});
    EXPECT_TRUE(service.shouldCancelPortScan()); // the ignored request did not reset it
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningPortScan(); }));
    EXPECT_TRUE(service.portScanResults().isEmpty()); // cancelled before any probe started
}

TEST(PortScan, ReleasingTheServiceDuringAScanIsSafe)
{
    SaturatedListener tarpit;
    ASSERT_TRUE(tarpit.saturated());
    auto service = std::make_unique<NetworkDiagnosticsService>();
    service->runPortScan(loopback, QList<qint64>{tarpit.port(), tarpit.port()});
    spin(50);
    service.reset();
    spin(50);
}

} // namespace
} // namespace tesmar
