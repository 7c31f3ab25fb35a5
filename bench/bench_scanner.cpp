// The device scanner, for the side-by-side comparison of scripts/bench-peers-scan and as Google
// Benchmark cases of its pure parts.
//
//   bench_scanner scan
//       runs one NetworkScannerService scan from the calling process's network namespace, as the
//       Devices screen does but without service browsing (the system's daemon would browse the real
//       network), and prints "device <address> <mac|-> <open ports comma-separated|->" per device
//       of the finished list, then "elapsed_ms <ms>" (from startScan() to "Scan complete", on
//       steady_clock)
//   bench_scanner scan --probe-every-address
//       the same, with the link taken for one without ARP: no resolution stage, every address gets
//       the port probes, 30 hosts at a time (for comparison)
//   bench_scanner [benchmark options]
//       the benchmarks below
//
// Run `scan` only inside a lab namespace (the script runs it inside `ip netns exec`): it sweeps the
// network it finds itself on.

#include <benchmark/benchmark.h>

#include <net/if.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include "BenchMain.h"
#include "Platform/ArpTable.h"
#include "Services/DeviceClassifier.h"
#include "Services/NetworkScannerService.h"
#include "Services/SweepPlan.h"

using namespace tesmar;

namespace {

using Clock = std::chrono::steady_clock;

int runScan(QCoreApplication &app, bool probeEveryAddress)
{
    NetworkScannerService::Dependencies dependencies;
    dependencies.makeBrowser = [] { return nullptr; };
    if (probeEveryAddress) {
        dependencies.networkSource = [] {
            SweepPlan::Source source = SweepPlan::currentSource();
            source.interfaceFlags |= IFF_NOARP;
            return source;
        };
    }
    NetworkScannerService service(dependencies);
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    QObject::connect(&service, &NetworkScannerService::isScanningChanged, &app, [&] {
        if (!service.isScanning()) {
            elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            app.quit();
        }
    });
    QTimer::singleShot(0, &app, [&] { service.startScan(); });
    app.exec();
    if (service.scanStatus() != QLatin1String("Scan complete")) {
        std::fprintf(stderr, "scan did not complete: %s\n", qPrintable(service.scanStatus()));
        return 1;
    }
    for (const auto &device : service.discoveredDevices()) {
        QStringList ports;
        for (int p : device.openPorts)
            ports << QString::number(p);
        std::printf("device %s %s %s\n", qPrintable(device.ipAddress), qPrintable(device.macAddress.value_or(QStringLiteral("-"))),
            ports.isEmpty() ? "-" : qPrintable(ports.join(QLatin1Char(','))));
    }
    std::printf("elapsed_ms %.3f\n", elapsed);
    return 0;
}

// ---- benchmarks of the pure parts ---------------------------------------------------------------

QByteArray arpTableText(int entries)
{
    QByteArray text = "IP address       HW type     Flags       HW address            Mask     Device\n";
    for (int i = 1; i <= entries; ++i) {
        const bool complete = i % 8 == 0;
        text += QStringLiteral("192.168.1.%1      0x1         %2         %3     *        wlp2s0\n")
                    .arg(i)
                    .arg(complete ? QStringLiteral("0x2") : QStringLiteral("0x0"))
                    .arg(complete ? QStringLiteral("a4:2b:b0:12:34:%1").arg(i % 100, 2, 10, QLatin1Char('0'))
                                  : QStringLiteral("00:00:00:00:00:00"))
                    .toLatin1();
    }
    return text;
}

// One read of the table during a sweep: 254 entries, most of them still resolving.
void BM_ArpTableParse(benchmark::State &state)
{
    const QByteArray text = arpTableText(254);
    for (auto _ : state)
        benchmark::DoNotOptimize(ArpTable::parse(text));
}
BENCHMARK(BM_ArpTableParse);

void BM_SortFinishedList(benchmark::State &state)
{
    std::vector<NetworkScannerService::NetworkDevice> devices;
    for (int i = 254; i >= 1; --i) {
        NetworkScannerService::NetworkDevice d;
        d.ipAddress = QStringLiteral("192.168.1.%1").arg(i);
        d.deviceType = i % 50 == 1 ? NetworkScannerService::DeviceType::router : NetworkScannerService::DeviceType::unknown;
        d.isCurrentDevice = i == 23;
        devices.push_back(d);
        if (i % 3 == 0)
            devices.push_back(d); // duplicates from browsing
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(NetworkScannerService::deduplicatedAndSorted(devices));
}
BENCHMARK(BM_SortFinishedList);

void BM_ClassifyHost(benchmark::State &state)
{
    const std::vector<int> ports{80, 443, 8080};
    const std::optional<QString> name = QStringLiteral("living-room-speaker.lan");
    const std::optional<QString> mac = QStringLiteral("b8:27:eb:01:02:03");
    for (auto _ : state) {
        benchmark::DoNotOptimize(DeviceClassifier::inferDeviceType(ports, name, mac));
        benchmark::DoNotOptimize(DeviceClassifier::lookupVendor(*mac));
    }
}
BENCHMARK(BM_ClassifyHost);

void BM_SweepPlan(benchmark::State &state)
{
    SweepPlan::Source source;
    NetworkInfo info;
    info.interfaceName = QStringLiteral("wlp2s0");
    info.localIP = QStringLiteral("192.168.1.23");
    info.gatewayIP = QStringLiteral("192.168.1.1");
    source.info = info;
    source.prefixLength = 24;
    source.kind = NetworkInterfaces::Kind::wifi;
    for (auto _ : state)
        benchmark::DoNotOptimize(SweepPlan::make(source));
}
BENCHMARK(BM_SweepPlan);

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "scan") == 0) {
        const bool everyAddress = argc == 3 && std::strcmp(argv[2], "--probe-every-address") == 0;
        if (argc != 2 && !everyAddress) {
            std::fprintf(stderr, "usage: bench_scanner scan [--probe-every-address]\n       bench_scanner [benchmark options]\n");
            return 64;
        }
        QCoreApplication app(argc, argv);
        return runScan(app, everyAddress);
    }
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
