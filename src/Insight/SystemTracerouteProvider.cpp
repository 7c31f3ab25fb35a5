#include "Insight/SystemTracerouteProvider.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

#include <QtConcurrent/QtConcurrentMap>

#include "Platform/BackgroundTask.h"
#include "Platform/TracerouteProber.h"
#include "Services/NetworkDiagnosticsService.h"
#include "Utilities/Uuid.h"

namespace tesmar {

namespace {

using Outcome = TracerouteProber::Outcome;
using SteadyClock = std::chrono::steady_clock;

NameResolver::Answer systemResolve(const QString &destination)
{
    NameResolver::Answer answer = NameResolver::lookup(destination);
    if (!answer.ok())
        return answer;
    // Prefer IPv4: an IPv6 address is of little use on a machine without an IPv6 route.
    const auto v4 = std::find_if(answer.addresses.begin(), answer.addresses.end(),
        [](const NameResolver::Address &a) { return a.family() == AF_INET; });
    if (v4 != answer.addresses.end() && v4 != answer.addresses.begin())
        std::rotate(answer.addresses.begin(), v4, v4 + 1);
    return answer;
}

TracerouteResult failedResult(const QString &destination, const QString &error)
{
    TracerouteResult result;
    result.destination = destination;
    result.error = error;
    return result;
}

} // namespace

// One trace, shared by the provider and the trace's thread.
struct SystemTracerouteProvider::Run {
    TracerouteProber::Cancellation cancellation;
};

SystemTracerouteProvider::SystemTracerouteProvider(TimeProviding &clock, QObject *parent)
    : SystemTracerouteProvider(Config{}, clock, parent)
{
}

SystemTracerouteProvider::SystemTracerouteProvider(Config config, TimeProviding &clock, QObject *parent)
    : QObject(parent), config_(std::move(config)), clock_(clock)
{
    if (!config_.resolve)
        config_.resolve = &systemResolve;
    if (!config_.reverseLookup)
        config_.reverseLookup = &NetworkDiagnosticsService::systemReverseLookup;
    // Well before a trace: its answers then carry the kernel's arrival times.
    TracerouteProber::prepareArrivalTimes();
}

SystemTracerouteProvider::~SystemTracerouteProvider()
{
    for (const std::weak_ptr<Run> &weak : runs_)
        if (const std::shared_ptr<Run> run = weak.lock())
            run->cancellation.cancel();
}

void SystemTracerouteProvider::traceroute(const QString &destination, int maxHops, double timeout, Completion completion)
{
    std::erase_if(runs_, [](const std::weak_ptr<Run> &weak) { return weak.expired(); });
    if (maxHops < 1) {
        BackgroundTask::deliverLater(this, [this, destination, completion = std::move(completion)] {
            TracerouteResult result = failedResult(destination, QStringLiteral("No hops to probe"));
            result.timestamp = clock_.now();
            if (completion)
                completion(result);
        });
        return;
    }
    if (!std::isfinite(timeout) || timeout <= 0)
        timeout = defaultTimeout;

    TracerouteProber::Options options;
    options.port = config_.port;
    options.maxHops = std::min(maxHops, 255);
    options.timeout = std::chrono::milliseconds(static_cast<qint64>(std::ceil(std::min(timeout, 600.0) * 1000.0)));
    options.maxInFlight = config_.maxHopsInFlight;

    auto run = std::make_shared<Run>();
    runs_.push_back(run);
    auto work = [run, destination, options, resolve = config_.resolve, names = config_.reverseLookup] {
        const SteadyClock::time_point started = SteadyClock::now();
        const auto elapsedMs = [started] {
            return std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count();
        };
        const NameResolver::Answer answer = resolve(destination);
        if (!answer.ok()) {
            TracerouteResult result = failedResult(destination,
                QStringLiteral("Could not resolve %1: %2").arg(destination, answer.errorText()));
            result.totalTimeMs = elapsedMs();
            return result;
        }
        const std::vector<TracerouteProber::Probe> probes =
            TracerouteProber::trace(answer.addresses.front(), options, {}, &run->cancellation);

        // Every answering address once, named on the lookup pool (a slow resolver costs one
        // time-out for the lot, not one per hop).
        QStringList addresses;
        for (const TracerouteProber::Probe &probe : probes)
            if (!probe.address.isEmpty() && !addresses.contains(probe.address))
                addresses.append(probe.address);
        std::map<QString, std::optional<QString>> named;
        if (!run->cancellation.isCancelled() && !addresses.isEmpty()) {
            const QList<std::optional<QString>> found = QtConcurrent::blockingMapped<QList<std::optional<QString>>>(
                BackgroundTask::lookupPool(), addresses, [names](const QString &address) { return names(address); });
            for (qsizetype i = 0; i < addresses.size() && i < found.size(); ++i)
                named[addresses[i]] = found[i];
        }
        TracerouteResult result = assemble(destination, probes, [&named](const QString &address) {
            const auto it = named.find(address);
            return it == named.end() ? std::nullopt : it->second;
        });
        result.totalTimeMs = elapsedMs();
        return result;
    };
    // A thread of its own, started from this one: it probes from this thread's network namespace
    // (a pooled thread keeps the one it was made in) and holds no pool thread for seconds.
    const BackgroundTask::Handoff handoff(this);
    auto deliver = [this, completion = std::move(completion)](TracerouteResult result) {
        result.timestamp = clock_.now();
        if (completion)
            completion(result);
    };
    auto job = [handoff, work = std::move(work), deliver]() mutable {
        TracerouteResult result = work();
        handoff.post([deliver = std::move(deliver), result = std::move(result)]() mutable { deliver(std::move(result)); });
    };
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error &error) {
        std::printf("[Traceroute] Could not start a thread: %s\n", error.what());
        std::fflush(stdout);
        TracerouteResult failed = failedResult(destination, QStringLiteral("Could not start the trace"));
        handoff.post([deliver = std::move(deliver), failed = std::move(failed)]() mutable { deliver(std::move(failed)); });
    }
}

TracerouteResult SystemTracerouteProvider::assemble(const QString &destination,
    const std::vector<TracerouteProber::Probe> &probes,
    const std::function<std::optional<QString>(const QString &address)> &names)
{
    TracerouteResult result;
    result.destination = destination;

    // Where a silent tail begins: the first hop from hop 6 on that is the third time-out in a row,
    // when nothing beyond it answered.
    std::size_t keep = probes.size();
    {
        std::size_t lastAnswered = 0; // index + 1 of the last probe that heard anything
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (probes[i].outcome != Outcome::timedOut)
                lastAnswered = i + 1;
        int silentRun = 0;
        for (std::size_t i = 0; i < probes.size(); ++i) {
            silentRun = probes[i].outcome == Outcome::timedOut ? silentRun + 1 : 0;
            if (silentRun >= silentTailLength && probes[i].ttl >= silentTailFirstHop && i + 1 >= lastAnswered) {
                keep = i + 1;
                break;
            }
        }
    }

    for (std::size_t i = 0; i < keep; ++i) {
        const TracerouteProber::Probe &probe = probes[i];
        if (probe.outcome == Outcome::failed) {
            // Nothing was sent or heard: no route, no socket. Not a hop, and the path ends here.
            const QString why = probe.error != 0 ? QString::fromLocal8Bit(std::strerror(probe.error))
                                                 : QStringLiteral("no route");
            result.error = QStringLiteral("Could not trace the route to %1: %2").arg(destination, why);
            break;
        }
        TracerouteHop hop;
        hop.id = newUuid();
        hop.hopNumber = probe.ttl;
        if (probe.outcome == Outcome::timedOut) {
            hop.isTimeout = true;
        } else {
            hop.latencyMs = probe.latencyMs;
            if (!probe.address.isEmpty()) {
                hop.address = probe.address;
                if (names)
                    hop.hostname = names(probe.address);
            }
        }
        result.hops.push_back(std::move(hop));
        if (probe.outcome == Outcome::reached) {
            result.completed = true;
            break;
        }
        if (probe.outcome == Outcome::unreachable)
            break;
    }
    return result;
}

} // namespace tesmar
