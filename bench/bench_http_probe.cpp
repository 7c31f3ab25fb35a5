// The HTTP probe against servers that misbehave, probe after probe as the health check sends them:
// an endless header line (as fast as it is read, and dripped), a 10 GB body after the head of a HEAD
// answer, a redirect loop. Counters:
//   probe_ms        time from the request to the probe's report, mean
//   peak_growth_MB  the process's peak resident size above where the case began
//   open_after      connections the server still has open once the probes are done (0: every
//                   probe let go of its connection)
// Loopback only. Build RelWithDebInfo or Release to measure.

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "BenchMain.h"
#include "BenchMemory.h"
#include "Services/HTTPService.h"
#include "support/LoopbackHttpServer.h"

using namespace tesmar;

namespace {

template <typename Done> void runUntil(Done done, int limitMs = 60000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(1);
    loop.exec();
}

void probeAgainst(benchmark::State &state, test::LoopbackHttpServer::Response response)
{
    test::LoopbackHttpServer server;
    server.route("/", std::move(response));
    HTTPService service;
    const double before = bench::statusMegabytes("VmRSS");
    bench::resetPeak();
    double totalMs = 0;
    int probes = 0;
    for (auto _ : state) {
        std::optional<HTTPResult> result;
        service.fetch(server.url(QStringLiteral("/")), 5.0, [&](const HTTPResult &r) { result = r; });
        runUntil([&] { return result.has_value(); });
        if (!result || !result->responseTimeMs) {
            state.SkipWithError("the probe did not report");
            return;
        }
        totalMs += *result->responseTimeMs;
        ++probes;
    }
    runUntil([&] { return server.connectionsOpen() == 0; }, 5000);
    state.counters["probe_ms"] = totalMs / probes;
    state.counters["peak_growth_MB"] = bench::statusMegabytes("VmHWM") - before;
    state.counters["open_after"] = server.connectionsOpen();
}

void EndlessHeaderLine(benchmark::State &state) { probeAgainst(state, {.endlessHeader = true}); }
void EndlessHeaderLineDripped(benchmark::State &state) { probeAgainst(state, {.endlessHeader = true, .dripIntervalMs = 10}); }
void HugeBodyAfterHeadAnswer(benchmark::State &state)
{
    probeAgainst(state, {.generatedBytes = 10'000'000'000, .bodyForHead = true});
}
void RedirectLoop(benchmark::State &state) { probeAgainst(state, {.status = 302, .headers = {{"Location", "/"}}}); }

BENCHMARK(EndlessHeaderLine)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EndlessHeaderLineDripped)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HugeBodyAfterHeadAnswer)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RedirectLoop)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
