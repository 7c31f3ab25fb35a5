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
class NameLookup {
public:
    struct Result {
        NameResolver::Answer answer; // empty with status EAI_AGAIN when timed out
        bool timedOut = false;
        double elapsedMs = 0; // steady clock, from the request to the answer or the deadline
    };
    using Completion = std::function<void(const Result &)>;
    // Blocks as long as it likes; runs on the pool. NameResolver::lookup by default.
    using Resolver = std::function<NameResolver::Answer(const QString &name)>;

    static constexpr int defaultMaximumInFlight = 8;

    // `pool`: where the lookups block (BackgroundTask::lookupPool() when null).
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
