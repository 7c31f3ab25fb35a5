#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "Platform/NameResolver.h"

namespace tesmar {

// Hop-by-hop path probing without privileges: every hop is one non-blocking TCP connect() to the
// target with the IP time-to-live (IPv6: hop limit) set to the hop number and IP_RECVERR enabled.
// A router where the time-to-live runs out answers with an ICMP time-exceeded; the kernel ends the
// connect with an error and puts the ICMP message on the socket's error queue, where
// recvmsg(MSG_ERRQUEUE) gives its type, code and sender (SO_EE_OFFENDER). A connection, or a refusal
// by the target, means the probe reached it. Latencies are measured on steady_clock from the
// connect() call to the moment the kernel received the answer (the time stamp of the ICMP message,
// or the handshake's round trip as TCP measured it; a refusal when it is read), so a busy thread
// neither inflates them nor, through them, the wait for a silent router.
//
// Everything here blocks the calling thread (poll), so it runs on a worker thread. A
// `Cancellation` shared with another thread stops a run at once.
class TracerouteProber {
public:
    enum class Outcome {
        timeExceeded, // a router on the way answered (ICMP time exceeded): `address` is that router
        reached,      // the target answered: connection made or refused (or an ICMP error it sent)
        unreachable,  // a router reported the target unreachable (ICMP destination unreachable)
        timedOut,     // no answer within the time-out
        failed,       // a local failure: no route, no socket; nothing was heard from the network
    };

    struct Probe {
        int ttl = 0;
        Outcome outcome = Outcome::failed;
        QString address;                 // numeric address of whoever answered; empty when nobody did
        std::optional<double> latencyMs; // present when somebody answered
        int icmpType = -1;               // of the ICMP (ICMPv6) message, when one came back
        int icmpCode = -1;
        int error = 0; // errno of the connect when it ended with an error

        // The path goes no further than this probe: the target, an unreachable report or a failure.
        bool isFinal() const
        {
            return outcome == Outcome::reached || outcome == Outcome::unreachable || outcome == Outcome::failed;
        }
        bool operator==(const Probe &) const = default;
    };

    struct Options {
        quint16 port = 80;
        int firstHop = 1;
        int maxHops = 30;                           // 1 to 255
        std::chrono::milliseconds timeout{2000};    // per hop
        int maxInFlight = 16;                       // hops probed at the same time
        // The next hop is started as soon as the one before it answered, or after this long
        // without an answer. The default starts the whole window at once, as traceroute does: a
        // silent router is given up on as soon as the hops behind it have answered (see
        // nearFactor), never later than traceroute would. A longer stagger sends fewer probes past
        // a near target, but makes a silent router cost up to that long once more.
        std::chrono::milliseconds stagger{0};
        // A hop still silent after a later hop answered gets at most this many times that answer's
        // round trip (but at least `nearFloor`), counted from its own start, before it counts as a
        // time-out, as traceroute's "near" wait does: the path is known to go on, so a router that
        // says nothing is not waited for the whole time-out. traceroute waits 10 × (round trip +
        // 1 ms); with the defaults here the wait is never longer. 0 turns the rule off.
        double nearFactor = 10.0;
        std::chrono::milliseconds nearFloor{10};
    };

    // A stop request that another thread may give at any time; a waiting run wakes at once.
    class Cancellation {
    public:
        Cancellation();
        ~Cancellation();
        Cancellation(const Cancellation &) = delete;
        Cancellation &operator=(const Cancellation &) = delete;

        void cancel();
        bool isCancelled() const;
        int fd() const { return fd_; } // readable once cancelled (-1 when no eventfd could be made)

    private:
        int fd_ = -1;
        std::atomic<bool> cancelled_{false};
    };

    // Called on the tracing thread, in hop order: `probing(n)` when hop n becomes the hop the run
    // waits for, then `hop(probe)` with its outcome. Neither should block: answers of other hops
    // that arrive meanwhile would be timed late.
    struct Observer {
        std::function<void(int ttl)> probing;
        std::function<void(const Probe &)> hop;
    };

    // Probes hops `firstHop`.. towards `target` (IPv4 or IPv6; its port is replaced by
    // `options.port`), several at a time, and reports them in hop order. Ends after the first final
    // hop (see Probe::isFinal) or at `maxHops`. When cancelled it starts nothing more, waits for the
    // hop it is waiting for (that hop is still reported) and ends. Returns the hops it reported.
    static std::vector<Probe> trace(const NameResolver::Address &target, const Options &options,
        const Observer &observer = {}, const Cancellation *cancellation = nullptr);

    // Has the kernel time stamp arriving packets from now on, for the life of the process (one
    // socket that asks for time stamps stays open). The kernel starts stamping a little after it
    // is first asked; a caller that calls this well before its first trace gets kernel times for
    // that trace's answers too. trace() calls it as well. Cheap after the first call.
    static void prepareArrivalTimes();

    // One probe of one hop, on its own.
    static Probe probe(const NameResolver::Address &target, int ttl, quint16 port, std::chrono::milliseconds timeout,
        const Cancellation *cancellation = nullptr);
};

QString text(TracerouteProber::Outcome outcome); // "time exceeded", "reached", "unreachable", "timed out", "failed"

} // namespace tesmar
