#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QString>

#include "Platform/NameResolver.h"

class QObject;
class QThreadPool;

namespace tesmar {

// Name lookups with a deadline, for probes that ask every few seconds.
//
// The system resolver cannot be cancelled: a getaddrinfo call abandoned at its deadline keeps its
// thread until the resolver itself gives up, and with a silent server at the default resolver
// options that takes 10 s and more. Started freely, such lookups would pile up for as long as the
// server stays silent. So at most `maximumInFlight` lookups of one NameLookup run at once; further
// requests wait in line, and a request whose deadline passes while it waits is answered "timed out"
// without ever reaching the resolver. What runs and what waits stay bounded however long the
// resolver is silent, and a request is always answered by its deadline.
//
// The bound leaves room for every lookup the health checks can have in flight, so that a lookup
// never waits behind those of earlier checks while the resolver answers: a line forms only once
// that many lookups are held by a resolver that does not answer them. A lookup's time is the
// resolver's, from the moment it is asked of the resolver to its answer.
class NameLookup {
public:
    struct Result {
        NameResolver::Answer answer; // empty with status EAI_AGAIN when timed out
        bool timedOut = false;
        // Steady clock: an answer's is the resolver's time, from asking the resolver to its answer;
        // a time-out's runs from the request to the deadline.
        double elapsedMs = 0;
    };
    using Completion = std::function<void(const Result &)>;
    // Blocks as long as it likes; runs on the pool. NameResolver::lookup by default.
    using Resolver = std::function<NameResolver::Answer(const QString &name)>;

    // Room for the lookups of every check that can be under way: a check makes at most three at
    // once (the name probe's, its web address's host's, its internet target's when that is a
    // name), and lasts at most 10.25 s, so at the shortest interval (1 s) eleven checks overlap.
    // A lookup the resolver leaves unanswered holds its thread until the resolver gives up (10 s
    // at its default options, within its check's time), so the same room holds those too, and
    // with more of them the resolver answers nothing anyway.
    static constexpr int defaultMaximumInFlight = 3 * 11;

    // `pool`: where the lookups block; threads of this NameLookup's own when null (none shared
    // with other work, so nothing else's lookups make these wait).
    explicit NameLookup(int maximumInFlight = defaultMaximumInFlight, Resolver resolver = {},
        QThreadPool *pool = nullptr);
    ~NameLookup();
    NameLookup(const NameLookup &) = delete;
    NameLookup &operator=(const NameLookup &) = delete;

    // The one the probes share.
    static NameLookup &shared();

    // Looks `name` up (IPv4 and IPv6, stream sockets). `completion` runs exactly once, on the
    // calling thread from its event loop, by the deadline; never after `context` is destroyed
    // (a null context runs nothing). A zero or negative time-out times out at once.
    void lookup(const QString &name, std::chrono::milliseconds timeout, QObject *context, Completion completion);

    // Lookups in the resolver now (answered or abandoned ones included until the resolver returns),
    // and requests waiting for their turn.
    int inFlight() const;
    int waiting() const;

    // The resolver's "timed out" text for a lookup that ran out of time.
    static QString timedOutText();

private:
    struct State;
    class Request;
    std::shared_ptr<State> state_;
};

} // namespace tesmar
