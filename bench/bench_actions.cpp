// The actions' path tracer, for the side-by-side comparison of scripts/bench-peers-diagnostics, and
// Google Benchmark cases of what the actions compute on the main thread.
//
//   bench_actions traceroute <host>
//       runs the smart traceroute as the RunTraceroute action does (SystemTracerouteProvider:
//       port 443, 30 hops, 3 s per hop, reverse lookups) and prints "hop <n> <address|*> <ms|->"
//       per hop, then "elapsed_ms <ms>" (from the call to the answer, on steady_clock)
//   bench_actions [benchmark options]
//       the benchmarks below
//
// Run it only against loopback or lab namespaces (the script runs it inside `ip netns exec`).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QCoreApplication>
#include <QTimer>

#include "Actions/ActionService.h"
#include "BenchMain.h"
#include "Core/Protocols/SystemTimeProvider.h"
#include "Insight/SmartTracerouteService.h"
#include "Insight/SystemTracerouteProvider.h"
#include "Utilities/Uuid.h"

using namespace tesmar;

namespace {

using Clock = std::chrono::steady_clock;

int runTraceroute(QCoreApplication &app, const QString &host)
{
    auto clock = std::make_shared<SystemTimeProvider>();
    SmartTracerouteService service(clock);
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    SmartTracerouteResult answer;
    QTimer::singleShot(0, &app, [&] {
        service.traceroute(host, [&](const SmartTracerouteResult &r) {
            elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            answer = r;
            app.quit();
        });
    });
    app.exec();
    if (!answer.result)
        return 1;
    for (const TracerouteHop &hop : answer.result->hops) {
        const QByteArray address = hop.address.value_or(QStringLiteral("*")).toUtf8();
        const QByteArray latency = hop.latencyMs ? QByteArray::number(*hop.latencyMs, 'f', 3) : QByteArray("-");
        std::printf("hop %d %s %s\n", hop.hopNumber, address.constData(), latency.constData());
    }
    std::printf("elapsed_ms %.3f\n", elapsed);
    return 0;
}

// A 30-hop path: a silent router every fifth hop, a latency jump at hop 12.
TracerouteResult longPath()
{
    TracerouteResult result;
    result.destination = QStringLiteral("host.example");
    for (int i = 1; i <= 30; ++i) {
        TracerouteHop hop;
        hop.id = newUuid();
        hop.hopNumber = i;
        if (i % 5 == 0) {
            hop.isTimeout = true;
        } else {
            hop.address = QStringLiteral("203.0.%1.1").arg(i);
            hop.hostname = QStringLiteral("ae-%1.core%1.example.net").arg(i);
            hop.latencyMs = i < 12 ? 2.0 * i : 150.0 + i;
        }
        result.hops.push_back(std::move(hop));
    }
    result.completed = true;
    return result;
}

void BM_AnalyzeTraceroute(benchmark::State &state)
{
    SmartTracerouteService service(std::make_shared<SystemTimeProvider>());
    const TracerouteResult path = longPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(service.analyzeTraceroute(path));
}
BENCHMARK(BM_AnalyzeTraceroute);

void BM_TracerouteText(benchmark::State &state)
{
    SmartTracerouteResult answer;
    answer.result = longPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(ActionService::tracerouteText(QStringLiteral("host.example"), answer));
}
BENCHMARK(BM_TracerouteText);

void BM_RecentEventsText(benchmark::State &state)
{
    std::vector<NetworkEvent> events;
    EventLinks links;
    for (int i = 0; i < 100; ++i) {
        NetworkEvent e;
        e.id = newUuid();
        e.startTime = dateFromSecondsSince1970(1'772'356'542.0 - 600.0 * i);
        e.endTime = addSeconds(e.startTime, 42.0);
        e.eventType = EventType::latencyDip;
        e.likelyCause = LikelyCause::wifiLink;
        events.push_back(e);
        links.set(e.id, ConnectionType::wifi);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ActionService::recentEventsText(events, links));
}
BENCHMARK(BM_RecentEventsText);

void BM_ActionList(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ActionService::actionList());
}
BENCHMARK(BM_ActionList);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "traceroute") == 0) {
        QCoreApplication app(argc, argv);
        return runTraceroute(app, QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 2 && std::strcmp(argv[1], "traceroute") == 0) {
        std::fprintf(stderr, "usage: bench_actions traceroute <host>\n       bench_actions [benchmark options]\n");
        return 64;
    }
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
