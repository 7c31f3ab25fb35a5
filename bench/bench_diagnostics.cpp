// The diagnostics tools, for the side-by-side comparisons of scripts/bench-peers-diagnostics and as
// Google Benchmark cases of the report rendering.
//
//   bench_diagnostics traceroute <host> [--max-hops N]
//       runs NetworkDiagnosticsService::runTraceroute as the Diagnostics screen does (port 80,
//       2 s per hop, reverse lookups) and prints "hop <n> <address|*> <ms|->" per hop, then
//       "elapsed_ms <ms>" (from the call to the end of the run, on steady_clock)
//   bench_diagnostics portscan <host> <first>-<last>
//       runs runPortScan over that range (1 s per port, 20 at a time) and prints "open <port>" per
//       open port, "probed <n>" and "elapsed_ms <ms>"
//   bench_diagnostics [benchmark options]
//       the rendering benchmarks below
//
// Run it only against loopback or lab namespaces (the script runs it inside `ip netns exec`).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QTimer>

#include "BenchMain.h"
#include "Services/NetworkDiagnosticsService.h"

using namespace tesmar;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int usage()
{
    std::fprintf(stderr,
        "usage: bench_diagnostics traceroute <host> [--max-hops N]\n"
        "       bench_diagnostics portscan <host> <first>-<last>\n"
        "       bench_diagnostics [benchmark options]\n");
    return 64;
}

int runTraceroute(QCoreApplication &app, const QString &host, int maxHops)
{
    NetworkDiagnosticsService service;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    QObject::connect(&service, &NetworkDiagnosticsService::isRunningTracerouteChanged, &app, [&] {
        if (!service.isRunningTraceroute()) {
            elapsed = millisecondsSince(start);
            app.quit();
        }
    });
    QTimer::singleShot(0, &app, [&] { service.runTraceroute(host, maxHops); });
    app.exec();
    for (const auto &hop : service.tracerouteResults()) {
        const QByteArray address = hop.ipAddress.value_or(QStringLiteral("*")).toUtf8();
        const QByteArray latency = hop.latencyMs ? QByteArray::number(*hop.latencyMs, 'f', 3) : QByteArray("-");
        std::printf("hop %d %s %s\n", hop.hopNumber, address.constData(), latency.constData());
    }
    std::printf("elapsed_ms %.3f\n", elapsed);
    return 0;
}

int runPortScan(QCoreApplication &app, const QString &host, int first, int last)
{
    QList<qint64> ports;
    for (int p = first; p <= last; ++p)
        ports.append(p);
    NetworkDiagnosticsService service;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    QObject::connect(&service, &NetworkDiagnosticsService::isRunningPortScanChanged, &app, [&] {
        if (!service.isRunningPortScan()) {
            elapsed = millisecondsSince(start);
            app.quit();
        }
    });
    QTimer::singleShot(0, &app, [&] { service.runPortScan(host, ports); });
    app.exec();
    for (const auto &result : service.portScanResults())
        if (result.isOpen)
            std::printf("open %d\n", result.port);
    std::printf("probed %lld\n", static_cast<long long>(service.portScanResults().size()));
    std::printf("elapsed_ms %.3f\n", elapsed);
    return 0;
}

// ---- rendering benchmarks ----------------------------------------------------------------------

NetworkDiagnosticsService::DiagnosticsReport sampleReport()
{
    NetworkDiagnosticsService::DiagnosticsReport report;
    report.timestamp = dateFromSecondsSince1970(1'772'356'542.0);
    NetworkInfo info;
    info.interfaceName = QStringLiteral("wlp2s0");
    info.localIP = QStringLiteral("192.168.1.23");
    info.gatewayIP = QStringLiteral("192.168.1.1");
    report.networkInfo = info;
    for (int i = 1; i <= 30; ++i) {
        NetworkDiagnosticsService::TracerouteHop hop;
        hop.id = QUuid::createUuid();
        hop.hopNumber = i;
        if (i % 5 != 0) {
            hop.ipAddress = QStringLiteral("10.%1.0.1").arg(i);
            hop.hostname = QStringLiteral("ae-%1.r0%1.core|edge*.example.net").arg(i);
            hop.latencyMs = 1.5 * i;
        } else {
            hop.isTimeout = true;
        }
        report.tracerouteResults.append(hop);
    }
    for (int port : NetworkDiagnosticsService::defaultPorts()) {
        NetworkDiagnosticsService::PortScanResult result;
        result.id = QUuid::createUuid();
        result.port = port;
        result.isOpen = true;
        result.serviceName = NetworkDiagnosticsService::serviceName(port);
        result.responseTimeMs = 0.25;
        report.portScanResults.append(result);
    }
    return report;
}

void BM_ReportMarkdown(benchmark::State &state)
{
    const auto report = sampleReport();
    for (auto _ : state)
        benchmark::DoNotOptimize(report.toMarkdown());
}
BENCHMARK(BM_ReportMarkdown);

void BM_ReportJson(benchmark::State &state)
{
    const auto report = sampleReport();
    for (auto _ : state)
        benchmark::DoNotOptimize(report.toJSON());
}
BENCHMARK(BM_ReportJson);

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "traceroute") == 0) {
        int maxHops = 30;
        if (argc == 5 && std::strcmp(argv[3], "--max-hops") == 0)
            maxHops = std::atoi(argv[4]);
        else if (argc != 3)
            return usage();
        QCoreApplication app(argc, argv);
        return runTraceroute(app, QString::fromLocal8Bit(argv[2]), maxHops);
    }
    if (argc == 4 && std::strcmp(argv[1], "portscan") == 0) {
        int first = 0, last = 0;
        if (std::sscanf(argv[3], "%d-%d", &first, &last) != 2 || first < 1 || last > 65535 || first > last)
            return usage();
        QCoreApplication app(argc, argv);
        return runPortScan(app, QString::fromLocal8Bit(argv[2]), first, last);
    }
    if (argc >= 2 && (std::strcmp(argv[1], "traceroute") == 0 || std::strcmp(argv[1], "portscan") == 0))
        return usage();
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
