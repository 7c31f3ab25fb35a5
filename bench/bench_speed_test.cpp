// Speed-test accuracy against a link of known speed: a loopback server paces a 25 MB download at
// 50 and 200 Mbit/s (after a 100 ms wait for its answer, like a real server's), and
// SpeedTestService measures it. Counters:
//   error_%        the measured download rate against the pace, in percent (negative: reads low)
//   from_request_% what the same transfer gives when timed from the request instead of from its
//                  first byte (set-up counted as transfer)
// Loopback only. Build RelWithDebInfo or Release to measure.

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchMain.h"
#include "Models/AppSettings.h"
#include "Platform/HttpTransfer.h"
#include "Services/SpeedTestService.h"
#include "support/LoopbackHttpServer.h"

using namespace tesmar;

namespace {

constexpr qint64 downloadBytes = 25'000'000;
constexpr int answerDelayMs = 100;

template <typename Done> void runUntil(Done done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

void SpeedTestDownload(benchmark::State &state)
{
    const double pace = static_cast<double>(state.range(0)) * 1e6;
    test::LoopbackHttpServer server;
    server.route("/cdn-cgi/trace", {.body = "fl=1\n"});
    server.route("/__down", {.generatedBytes = downloadBytes, .delayMs = answerDelayMs, .pacedBitsPerSecond = pace});
    server.route("/__up", {.body = "ok"});
    AppSettings settings;
    settings.speedTestDownloadURL = server.url(QStringLiteral("/__down?bytes=25000000"));
    settings.speedTestUploadURL = server.url(QStringLiteral("/__up"));
    SpeedTestService::Config config;
    config.latencyURL = QUrl(server.url(QStringLiteral("/cdn-cgi/trace")));

    double errorSum = 0;
    double worst = 0;
    double fromRequestSum = 0;
    int runs = 0;
    for (auto _ : state) {
        SpeedTestService service(settings, config);
        std::optional<SpeedTestResult> result;
        service.runTest(SpeedTestTrigger::manual, [&](const SpeedTestResult &r) { result = r; });
        runUntil([&] { return result.has_value(); });
        if (!result || !result->downloadSpeedMbps) {
            state.SkipWithError("no download rate");
            return;
        }
        const double error = (*result->downloadSpeedMbps * 1e6 - pace) / pace * 100.0;
        errorSum += error;
        worst = std::max(worst, std::abs(error));

        // The same download timed from the request, for comparison.
        state.PauseTiming();
        std::optional<HttpTransfer::Response> response;
        QObject context;
        HttpTransfer::Request request;
        request.url = QUrl(settings.speedTestDownloadURL);
        const auto started = std::chrono::steady_clock::now();
        HttpTransfer::start(request, &context, [&](const HttpTransfer::Response &r) { response = r; });
        runUntil([&] { return response.has_value(); });
        if (response && response->lastRead) {
            const double seconds = std::chrono::duration<double>(*response->lastRead - started).count();
            fromRequestSum += (static_cast<double>(response->bodyBytes) * 8.0 / seconds - pace) / pace * 100.0;
        }
        state.ResumeTiming();
        ++runs;
    }
    state.counters["error_%"] = errorSum / runs;
    state.counters["worst_|error|_%"] = worst;
    state.counters["from_request_%"] = fromRequestSum / runs;
}

BENCHMARK(SpeedTestDownload)->Arg(50)->Arg(200)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The test reads its URLs from the saved settings: keep them away from the user's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
