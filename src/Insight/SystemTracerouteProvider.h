#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Insight/TracerouteProviding.h"
#include "Platform/NameResolver.h"
#include "Platform/TracerouteProber.h"

namespace tesmar {

// The real path tracer: TCP probes to port 443 of the destination with the time-to-live set to
// each hop number (TracerouteProber). A router where the time-to-live runs out answers with an
// ICMP time-exceeded and becomes a hop with its own address; the destination accepting or refusing
// the connection is the end of the path, completed; a router that reports the destination
// unreachable ends the path there, not completed; a hop that says nothing within the time-out is a
// time-out hop. Every answering hop gets its reverse-lookup name.
//
// A destination that does not resolve, resolves to an address no path leads to (untraceable()), or
// to which there is no route at all, gives a result with an `error` and `completed` false, never a
// path. Once hop 6 or later is the third time-out in a
// row and nothing answered beyond it, the hops after it are left out (nothing answers there).
//
// Runs on a thread of its own per trace (so a trace started inside a network namespace probes from
// there); the completion comes on this object's thread. Destroying the provider cancels its runs.
class SystemTracerouteProvider final : public QObject, public TracerouteProviding {
    Q_OBJECT
public:
    struct Config {
        quint16 port = 443;
        int maxHopsInFlight = 16;
        // Name to address (blocks; runs on the trace's thread). Default: the system resolver,
        // the first IPv4 address when there is one, else the first address.
        std::function<NameResolver::Answer(const QString &destination)> resolve;
        // Reverse lookup of a numeric address (blocks; runs on the lookup pool). Default: the
        // system resolver (getnameinfo, name required).
        std::function<std::optional<QString>(const QString &address)> reverseLookup;
        // How long the hops' names are waited for once the probes are done: a silent DNS server
        // (10 s a lookup at the resolver's default options) does not hold the result back. Names
        // not known by then are left out.
        std::chrono::milliseconds namesDeadline{2000};
    };

    explicit SystemTracerouteProvider(TimeProviding &clock = SystemTimeProvider::shared(), QObject *parent = nullptr);
    SystemTracerouteProvider(Config config, TimeProviding &clock = SystemTimeProvider::shared(), QObject *parent = nullptr);
    ~SystemTracerouteProvider() override;

    // `maxHops` below 1 gives an empty result at once (from the event loop); above 255 is cut.
    // `timeout` is per hop, in seconds (not finite or not positive: 3 s).
    void traceroute(const QString &destination, int maxHops, double timeout, Completion completion) override;

    // The result of a trace from its probes (pure): hops in order with their names, the end rules
    // above. `names` maps an address to its reverse-lookup name. `timestamp` and `totalTimeMs` are
    // the caller's.
    static TracerouteResult assemble(const QString &destination, const std::vector<TracerouteProber::Probe> &probes,
        const std::function<std::optional<QString>(const QString &address)> &names);

    // Why no path can be traced to `address` ("it is a multicast address"), or nothing when one
    // can: unspecified addresses, multicast and the broadcast address (also IPv4 in IPv6 form).
    static std::optional<QString> untraceable(const NameResolver::Address &address);

    // Three time-outs in a row ending at hop 6 or later, with no answer beyond: the path ends there.
    static constexpr int silentTailFirstHop = 6;
    static constexpr int silentTailLength = 3;
    static constexpr double defaultTimeout = 3.0;

private:
    struct Run;

    Config config_;
    TimeProviding &clock_;
    std::vector<std::weak_ptr<Run>> runs_;
};

} // namespace tesmar
