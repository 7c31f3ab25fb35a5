#pragma once

#include <chrono>
#include <functional>

#include <QPointer>
#include <QString>

#include "Platform/NameResolver.h"
#include "Platform/RouteLookup.h"

class QObject;

namespace tesmar {

// One TCP connection attempt with a time-out: a non-blocking connect(), nothing sent, the socket
// closed as soon as the outcome is known. The elapsed time is measured on steady_clock from the
// call to the outcome (name resolution included when the host is a name).
//
// Two forms:
//  - `connect`: asynchronous, for threads with an event loop (the main thread). The completion
//    runs exactly once, on the calling thread, from the event loop (never from inside `connect`),
//    and never after the context object is destroyed or the ticket is cancelled. Host names are
//    resolved through NameLookup::shared(), within the time-out. Cheap enough for hundreds of
//    attempts at once: each is one socket, one socket notifier and one timer.
//  - `connectBlocking`: for worker threads; waits with poll(). A name lookup is not bounded by the
//    time-out (the resolver has its own).
//
// The outcome of a handshake in progress is read once the socket reports writable (or an error),
// with SO_ERROR: connect() is never called twice on a socket. An ICMP error the kernel keeps as a
// soft error (network or host unreachable answered by a router during the handshake) ends the
// attempt with that meaning at once instead of waiting for the time-out.
//
// When a name has several addresses they are tried in resolver order while time remains; an
// address that is unreachable or fails moves on to the next, a refusal or a connection ends it.
//
// A probe that judges the way its packets went can have an attempt note more (see Watching): the
// kernel's route for the connection, asked right after connect() as the first packet leaves (a
// route asked later may be one the packets never took), and the sender of an ICMP error that came
// back for them (IP_RECVERR; read from the socket's error queue before it is closed).
class TcpConnector {
public:
    enum class Outcome {
        connected,   // the handshake completed
        refused,     // the host answered with a reset: it is there, nothing listens on the port
        unreachable, // no route, or the network/host is reported unreachable (ENETUNREACH, EHOSTUNREACH)
        timedOut,    // no answer within the time-out
        failed,      // anything else: resolution failed, no socket, another errno
    };

    struct Result {
        Outcome outcome = Outcome::failed;
        int error = 0;          // errno of refused / unreachable / failed; 0 otherwise
        int resolverStatus = 0; // getaddrinfo's code when resolving the host failed, else 0
        double elapsedMs = 0;   // steady_clock, from the call to the outcome
        QString address;        // numeric address of the attempt that decided; empty when none
        // That attempt's packets as routing sees them: its addresses, ports, protocol and the
        // socket's mark, read from its socket once connect() was called (the kernel has chosen the
        // route, the source address and the port by then). Absent when no socket was made.
        std::optional<RouteLookup::Flow> flow;
        // Watched attempts only: the kernel's route for that flow, asked right after connect()
        // (absent when not asked, or the kernel had none), and the numeric address (with its zone
        // when link-local) of the first host whose ICMP error met any of the attempt's packets.
        std::optional<RouteLookup::Route> route;
        std::optional<QString> icmpErrorFrom;

        // Connected or refused: either way the host itself answered.
        bool hostAnswered() const { return outcome == Outcome::connected || outcome == Outcome::refused; }
        bool operator==(const Result &) const = default;
    };

    // What an asynchronous attempt notes besides its outcome.
    struct Watching {
        // Ask the route of each connection as connect() is called.
        bool route = false;
        // How to ask it (RouteLookup::routeOf when empty).
        std::function<std::optional<RouteLookup::Route>(const RouteLookup::Flow &)> routeOf;
        // IP_RECVERR (IPV6_RECVERR) on the socket, and the sender of the first ICMP error kept.
        bool icmpErrors = false;
    };

    using Completion = std::function<void(const Result &)>;
    // For `open`: the connected socket (non-blocking, close-on-exec) is handed over with the result
    // and belongs to the completion from then on; -1 for every other outcome.
    using SocketCompletion = std::function<void(const Result &, int fd)>;

    // Lets the caller abandon a pending asynchronous attempt: the socket is closed at once and the
    // completion never runs. Default-constructed or finished tickets do nothing.
    class Ticket {
    public:
        Ticket() = default;
        void cancel();
        bool isPending() const;

    private:
        friend class TcpConnector;
        explicit Ticket(QObject *attempt) : attempt_(attempt) {}
        QPointer<QObject> attempt_;
    };

    // `host`: a numeric IPv4/IPv6 address or a name. `context` guards the completion (null: no
    // guard) and must live on the calling thread. A time-out of zero or less times out at once.
    static Ticket connect(const QString &host, quint16 port, std::chrono::milliseconds timeout, QObject *context,
        Completion completion);
    // The same, noting what `watching` asks for.
    static Ticket connect(const QString &host, quint16 port, std::chrono::milliseconds timeout, QObject *context,
        Completion completion, const Watching &watching);
    // The same to one resolved address (its port is replaced by `port`).
    static Ticket connect(const NameResolver::Address &address, quint16 port, std::chrono::milliseconds timeout,
        QObject *context, Completion completion);

    // The same attempt to one resolved address, keeping the socket when it connects: for callers
    // that talk over it (a socket that is only ever polled for writability and asked for SO_ERROR
    // never spins on an ICMP error the way a connect() retried on every wake-up does). A socket that
    // cannot be handed over (context gone, ticket cancelled) is closed.
    static Ticket open(const NameResolver::Address &address, quint16 port, std::chrono::milliseconds timeout,
        QObject *context, SocketCompletion completion);

    static Result connectBlocking(const QString &host, quint16 port, std::chrono::milliseconds timeout);
    static Result connectBlocking(const NameResolver::Address &address, quint16 port, std::chrono::milliseconds timeout);

    // How an errno from connect() or SO_ERROR reads.
    static Outcome outcomeForError(int error);
};

QString text(TcpConnector::Outcome outcome); // "connected", "refused", "unreachable", "timed out", "failed"

} // namespace tesmar
