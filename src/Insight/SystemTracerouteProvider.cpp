#include "Insight/SystemTracerouteProvider.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <QThreadPool>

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

// The names of `addresses`, looked up side by side on the hop-name pool; what is not known by the
// deadline (or once the trace is cancelled) is left out. A lookup that is still blocked in the
// resolver then finishes on its own and its answer is dropped; one not begun by then never starts.
std::map<QString, std::optional<QString>> lookUpNames(const QStringList &addresses,
    const std::function<std::optional<QString>(const QString &)> &lookup, std::chrono::milliseconds deadline,
    const TracerouteProber::Cancellation &cancellation)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        std::map<QString, std::optional<QString>> names;
        qsizetype pending = 0;
        bool over = false;
    };
    auto shared = std::make_shared<Shared>();
    shared->pending = addresses.size();
    for (const QString &address : addresses) {
        BackgroundTask::hopNamePool()->start([shared, lookup, address] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->over)
                    return;
            }
            std::optional<QString> name = lookup(address);
            std::lock_guard lock(shared->mutex);
            shared->names[address] = std::move(name);
            --shared->pending;
            shared->answered.notify_all();
        });
    }
    const SteadyClock::time_point until = SteadyClock::now() + deadline;
    std::unique_lock lock(shared->mutex);
    while (shared->pending > 0 && !cancellation.isCancelled()) {
        // Woken by each answer, and now and then to see a cancellation.
        const SteadyClock::time_point wake = std::min(until, SteadyClock::now() + std::chrono::milliseconds(50));
        shared->answered.wait_until(lock, wake);
        if (SteadyClock::now() >= until)
            break;
    }
    shared->over = true;
    return shared->names;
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
    auto work = [run, destination, options, resolve = config_.resolve, names = config_.reverseLookup,
                    namesDeadline = config_.namesDeadline] {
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
        if (const std::optional<QString> why = untraceable(answer.addresses.front())) {
            TracerouteResult result = failedResult(destination,
                QStringLiteral("Could not trace the route to %1: %2").arg(destination, *why));
            result.totalTimeMs = elapsedMs();
            return result;
        }
        const std::vector<TracerouteProber::Probe> probes =
            TracerouteProber::trace(answer.addresses.front(), options, {}, &run->cancellation);

        // Every answering address once, named on the lookup pool side by side, and waited for
        // until the deadline only.
        QStringList addresses;
        for (const TracerouteProber::Probe &probe : probes)
            if (!probe.address.isEmpty() && !addresses.contains(probe.address))
                addresses.append(probe.address);
        std::map<QString, std::optional<QString>> named;
        if (!run->cancellation.isCancelled() && !addresses.isEmpty())
            named = lookUpNames(addresses, names, namesDeadline, run->cancellation);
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

std::optional<QString> SystemTracerouteProvider::untraceable(const NameResolver::Address &address)
{
    std::optional<quint32> v4; // host order
    if (address.family() == AF_INET) {
        v4 = ntohl(reinterpret_cast<const sockaddr_in *>(address.sockAddr())->sin_addr.s_addr);
    } else if (address.family() == AF_INET6) {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(address.sockAddr())->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            quint32 embedded = 0;
            std::memcpy(&embedded, a.s6_addr + 12, sizeof embedded);
            v4 = ntohl(embedded);
        } else if (IN6_IS_ADDR_UNSPECIFIED(&a)) {
            return QStringLiteral("it is an unspecified address");
        } else if (IN6_IS_ADDR_MULTICAST(&a)) {
            return QStringLiteral("it is a multicast address");
        }
    } else {
        return QStringLiteral("it is not an IPv4 or IPv6 address");
    }
    if (v4) {
        if (*v4 == INADDR_ANY)
            return QStringLiteral("it is an unspecified address");
        if (IN_MULTICAST(*v4))
            return QStringLiteral("it is a multicast address");
        if (*v4 == INADDR_BROADCAST)
            return QStringLiteral("it is the broadcast address");
    }
    return std::nullopt;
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
