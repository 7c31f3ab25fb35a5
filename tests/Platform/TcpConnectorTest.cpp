#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QThread>

#include "Platform/TcpConnector.h"
#include "support/EventLoopWait.h"
#include "support/IsolatedNetwork.h"
#include "support/LoopbackSockets.h"
#include "support/SingleCompletion.h"
#include "support/TestEnvironment.h"

using namespace tesmar;
using namespace std::chrono_literals;
using ConnectOutcome = TcpConnector::Outcome;

namespace {

// Collects the completions of asynchronous attempts.
struct ConnectRecorder {
    int calls = 0;
    std::optional<TcpConnector::Result> result;
    QThread *thread = nullptr;

    TcpConnector::Completion completion()
    {
        return [this](const TcpConnector::Result &r) {
            ++calls;
            result = r;
            thread = QThread::currentThread();
        };
    }
};

TcpConnector::Result connectAndWait(const QString &host, quint16 port, std::chrono::milliseconds timeout)
{
    QObject context;
    return test::awaitSingleCompletion<TcpConnector::Result>(
        [&](auto done) { TcpConnector::connect(host, port, timeout, &context, done); });
}

} // namespace

TEST(TcpConnector, ErrnoValuesReadAsOutcomes)
{
    const struct {
        int error;
        ConnectOutcome outcome;
    } cases[] = {
        {0, ConnectOutcome::connected},
        {ECONNREFUSED, ConnectOutcome::refused},
        {ENETUNREACH, ConnectOutcome::unreachable},
        {EHOSTUNREACH, ConnectOutcome::unreachable},
        {ENETDOWN, ConnectOutcome::unreachable},
        {ETIMEDOUT, ConnectOutcome::timedOut},
        {EACCES, ConnectOutcome::failed},
        {EMFILE, ConnectOutcome::failed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TcpConnector::outcomeForError(c.error), c.outcome) << c.error;
}

TEST(TcpConnector, ListenerConnectsAsynchronouslyAndBlocking)
{
    test::LoopbackSocket listener(16);
    ASSERT_TRUE(listener.ok());

    const TcpConnector::Result async = connectAndWait(QStringLiteral("127.0.0.1"), listener.port(), 2000ms);
    EXPECT_EQ(async.outcome, ConnectOutcome::connected);
    EXPECT_TRUE(async.hostAnswered());
    EXPECT_EQ(async.error, 0);
    EXPECT_EQ(async.address, QStringLiteral("127.0.0.1"));
    EXPECT_GE(async.elapsedMs, 0.0);
    EXPECT_LT(async.elapsedMs, 2000.0);

    const TcpConnector::Result blocking = TcpConnector::connectBlocking(QStringLiteral("127.0.0.1"), listener.port(), 2000ms);
    EXPECT_EQ(blocking.outcome, ConnectOutcome::connected);
    EXPECT_EQ(blocking.address, QStringLiteral("127.0.0.1"));
}

TEST(TcpConnector, RefusedPortIsAnAnswerWithItsTime)
{
    test::LoopbackSocket closedPort(-1); // bound, not listening: the kernel answers with a reset
    ASSERT_TRUE(closedPort.ok());

    for (const TcpConnector::Result &r :
        {connectAndWait(QStringLiteral("127.0.0.1"), closedPort.port(), 2000ms),
            TcpConnector::connectBlocking(QStringLiteral("127.0.0.1"), closedPort.port(), 2000ms)}) {
        EXPECT_EQ(r.outcome, ConnectOutcome::refused);
        EXPECT_EQ(r.error, ECONNREFUSED);
        EXPECT_TRUE(r.hostAnswered());
        EXPECT_GE(r.elapsedMs, 0.0);
        EXPECT_LT(r.elapsedMs, 2000.0);
    }
}

// What routing saw of the attempt goes with its outcome: its own addresses and ports, TCP, the
// socket's mark; the way its packets went can be asked of the kernel afterwards.
TEST(TcpConnector, TheAttemptsOwnPacketsGoWithItsOutcome)
{
    test::LoopbackSocket listener(16);
    test::LoopbackSocket closedPort(-1);
    ASSERT_TRUE(listener.ok() && closedPort.ok());
    const struct {
        const char *what;
        TcpConnector::Result result;
        quint16 port;
    } cases[] = {
        {"connected", connectAndWait(QStringLiteral("127.0.0.1"), listener.port(), 2000ms), listener.port()},
        {"connected, blocking", TcpConnector::connectBlocking(QStringLiteral("127.0.0.1"), listener.port(), 2000ms),
            listener.port()},
        {"refused", connectAndWait(QStringLiteral("127.0.0.1"), closedPort.port(), 2000ms), closedPort.port()},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.result.hostAnswered()) << c.what;
        ASSERT_TRUE(c.result.flow) << c.what;
        const RouteLookup::Flow &flow = *c.result.flow;
        EXPECT_EQ(flow.destination, QStringLiteral("127.0.0.1")) << c.what;
        EXPECT_EQ(flow.destinationPort, c.port) << c.what;
        EXPECT_EQ(flow.protocol, IPPROTO_TCP) << c.what;
        EXPECT_EQ(flow.source, QStringLiteral("127.0.0.1")) << c.what;
        EXPECT_NE(flow.sourcePort, 0) << c.what;
        EXPECT_NE(flow.sourcePort, c.port) << c.what;
        EXPECT_EQ(flow.mark, 0u) << c.what;
    }
}

// A watched attempt asks the way its connection goes as connect() is called (inside the call, before
// any answer), with the connection's own facts, and keeps that answer with its outcome: a route
// asked later may be one its packets never took. An unwatched attempt asks nothing.
TEST(TcpConnector, AWatchedAttemptAsksItsRouteAsItConnects)
{
    test::LoopbackSocket listener(16);
    test::LoopbackSocket closedPort(-1);
    ASSERT_TRUE(listener.ok() && closedPort.ok());
    for (const quint16 port : {listener.port(), closedPort.port()}) {
        std::vector<RouteLookup::Flow> asked;
        bool inside = false;
        bool askedInside = false;
        TcpConnector::Watching watching;
        watching.route = true;
        watching.routeOf = [&](const RouteLookup::Flow &flow) {
            asked.push_back(flow);
            askedInside = inside;
            return std::optional<RouteLookup::Route>(RouteLookup::Route{7, QStringLiteral("eth7"), QStringLiteral("10.0.0.1")});
        };
        ConnectRecorder recorder;
        inside = true;
        TcpConnector::connect(QStringLiteral("127.0.0.1"), port, 2000ms, nullptr, recorder.completion(), watching);
        inside = false;
        ASSERT_TRUE(test::waitUntil([&] { return recorder.calls > 0; }));
        ASSERT_TRUE(recorder.result->hostAnswered());
        ASSERT_EQ(asked.size(), 1u) << port;
        EXPECT_TRUE(askedInside) << port;
        EXPECT_EQ(asked[0], recorder.result->flow) << port;
        EXPECT_EQ(recorder.result->route, (RouteLookup::Route{7, QStringLiteral("eth7"), QStringLiteral("10.0.0.1")}));
        EXPECT_FALSE(recorder.result->icmpErrorFrom) << "nothing sent one";
    }

    int askedUnwatched = 0;
    TcpConnector::Watching icmpOnly;
    icmpOnly.icmpErrors = true;
    icmpOnly.routeOf = [&](const RouteLookup::Flow &) {
        ++askedUnwatched;
        return std::optional<RouteLookup::Route>();
    };
    ConnectRecorder recorder;
    TcpConnector::connect(QStringLiteral("127.0.0.1"), listener.port(), 2000ms, nullptr, recorder.completion(), icmpOnly);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.calls > 0; }));
    EXPECT_EQ(recorder.result->outcome, ConnectOutcome::connected);
    EXPECT_EQ(askedUnwatched, 0);
    EXPECT_FALSE(recorder.result->route);
}

TEST(TcpConnector, HandshakeThatNeverCompletesTimesOut)
{
    test::SaturatedListener listener;
    ASSERT_TRUE(listener.saturated());

    const TcpConnector::Result async = connectAndWait(QStringLiteral("127.0.0.1"), listener.port(), 150ms);
    EXPECT_EQ(async.outcome, ConnectOutcome::timedOut);
    EXPECT_EQ(async.error, 0);
    EXPECT_FALSE(async.hostAnswered());
    EXPECT_GE(async.elapsedMs, 150.0);

    const TcpConnector::Result blocking = TcpConnector::connectBlocking(QStringLiteral("127.0.0.1"), listener.port(), 150ms);
    EXPECT_EQ(blocking.outcome, ConnectOutcome::timedOut);
    EXPECT_GE(blocking.elapsedMs, 150.0);
}

TEST(TcpConnector, ZeroTimeOutEndsWithoutWaiting)
{
    test::SaturatedListener listener;
    ASSERT_TRUE(listener.saturated());
    EXPECT_EQ(connectAndWait(QStringLiteral("127.0.0.1"), listener.port(), 0ms).outcome, ConnectOutcome::timedOut);
    EXPECT_EQ(TcpConnector::connectBlocking(QStringLiteral("127.0.0.1"), listener.port(), 0ms).outcome, ConnectOutcome::timedOut);
}

TEST(TcpConnector, BroadcastAddressIsUnreachableWithoutSendingAnything)
{
    // The kernel refuses TCP to the limited broadcast address before any packet is made.
    const TcpConnector::Result async = connectAndWait(QStringLiteral("255.255.255.255"), 443, 2000ms);
    EXPECT_EQ(async.outcome, ConnectOutcome::unreachable);
    EXPECT_EQ(async.error, ENETUNREACH);
    EXPECT_FALSE(async.hostAnswered());

    const TcpConnector::Result blocking = TcpConnector::connectBlocking(QStringLiteral("255.255.255.255"), 443, 2000ms);
    EXPECT_EQ(blocking.outcome, ConnectOutcome::unreachable);
}

TEST(TcpConnector, NoRouteIsUnreachableInAnEmptyNamespace)
{
    std::optional<TcpConnector::Result> result;
    const bool isolated = test::runInEmptyNetworkNamespace([&] {
        result = TcpConnector::connectBlocking(QStringLiteral("192.0.2.1"), 80, 1000ms);
    });
    if (!isolated)
        TESMAR_SKIP_WITHOUT_NAMESPACES("an empty network namespace could not be made");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, ConnectOutcome::unreachable);
    EXPECT_EQ(result->error, ENETUNREACH);
}

TEST(TcpConnector, UnresolvableNameFailsWithTheResolverStatus)
{
    // In an empty namespace the resolver cannot reach any server, so no query leaves the machine.
    if (!test::resolverStaysInNamespace())
        GTEST_SKIP() << "name lookups here may be answered from outside the namespace";
    std::optional<TcpConnector::Result> result;
    const bool isolated = test::runInEmptyNetworkNamespace([&] {
        result = TcpConnector::connectBlocking(QStringLiteral("no-such-host.invalid"), 80, 1000ms);
    });
    if (!isolated)
        TESMAR_SKIP_WITHOUT_NAMESPACES("an empty network namespace could not be made");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, ConnectOutcome::failed);
    EXPECT_NE(result->resolverStatus, 0);
    EXPECT_TRUE(result->address.isEmpty());
}

TEST(TcpConnector, HostNamesResolveOffTheCallingThread)
{
    // "localhost" comes from /etc/hosts; it still goes through the background lookup.
    test::LoopbackSocket listener(16);
    ASSERT_TRUE(listener.ok());
    const TcpConnector::Result r = connectAndWait(QStringLiteral("localhost"), listener.port(), 5000ms);
    EXPECT_TRUE(r.hostAnswered()) << text(r.outcome).toStdString();
    EXPECT_TRUE(r.address == QStringLiteral("127.0.0.1") || r.address == QStringLiteral("::1"));
}

TEST(TcpConnector, IPv6LoopbackWorks)
{
    if (TcpConnector::connectBlocking(QStringLiteral("::1"), 9, 500ms).outcome == ConnectOutcome::failed)
        GTEST_SKIP() << "no IPv6 loopback";
    const TcpConnector::Result r = connectAndWait(QStringLiteral("::1"), 9, 2000ms);
    EXPECT_TRUE(r.hostAnswered());
    EXPECT_EQ(r.address, QStringLiteral("::1"));
}

TEST(TcpConnector, CompletionNeverRunsInsideTheCall)
{
    // Even an outcome known at once (the kernel rejects the address) is reported from the loop.
    QObject context;
    ConnectRecorder recorder;
    TcpConnector::connect(QStringLiteral("255.255.255.255"), 443, 1000ms, &context, recorder.completion());
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_TRUE(test::waitUntil([&] { return recorder.calls == 1; }));
}

TEST(TcpConnector, DestroyedContextGetsNoCompletionAndReleasesTheSocket)
{
    test::SaturatedListener listener;
    ASSERT_TRUE(listener.saturated());
    const int before = test::openDescriptorCount();

    ConnectRecorder recorder;
    auto context = std::make_unique<QObject>();
    TcpConnector::connect(QStringLiteral("127.0.0.1"), listener.port(), 200ms, context.get(), recorder.completion());
    EXPECT_EQ(test::openDescriptorCount(), before + 1);
    context.reset();
    EXPECT_EQ(test::openDescriptorCount(), before);

    test::spin(400); // past the time-out
    EXPECT_EQ(recorder.calls, 0);
}

TEST(TcpConnector, ContextDestroyedWhileTheResultWaitsGetsNothing)
{
    // The outcome is known at once, the delivery is queued, and the context goes before it runs.
    ConnectRecorder recorder;
    auto context = std::make_unique<QObject>();
    TcpConnector::connect(QStringLiteral("255.255.255.255"), 443, 1000ms, context.get(), recorder.completion());
    context.reset();
    test::spin(50);
    EXPECT_EQ(recorder.calls, 0);
}

TEST(TcpConnector, ContextDestroyedDuringNameLookupGetsNothing)
{
    test::LoopbackSocket listener(16);
    ASSERT_TRUE(listener.ok());
    ConnectRecorder recorder;
    auto context = std::make_unique<QObject>();
    TcpConnector::connect(QStringLiteral("localhost"), listener.port(), 2000ms, context.get(), recorder.completion());
    context.reset();
    test::spin(300);
    EXPECT_EQ(recorder.calls, 0);
}

TEST(TcpConnector, CancelledTicketGetsNoCompletion)
{
    test::SaturatedListener listener;
    ASSERT_TRUE(listener.saturated());
    QObject context;
    ConnectRecorder recorder;
    TcpConnector::Ticket ticket =
        TcpConnector::connect(QStringLiteral("127.0.0.1"), listener.port(), 200ms, &context, recorder.completion());
    EXPECT_TRUE(ticket.isPending());
    ticket.cancel();
    EXPECT_FALSE(ticket.isPending());
    test::spin(400);
    EXPECT_EQ(recorder.calls, 0);
}

TEST(TcpConnector, CompletionMayDestroyItsContext)
{
    test::LoopbackSocket listener(16);
    ASSERT_TRUE(listener.ok());
    auto *context = new QObject;
    int calls = 0;
    TcpConnector::connect(QStringLiteral("127.0.0.1"), listener.port(), 2000ms, context,
        [&](const TcpConnector::Result &) {
            ++calls;
            delete context;
        });
    EXPECT_TRUE(test::waitUntil([&] { return calls > 0; }));
    test::spin(20);
    EXPECT_EQ(calls, 1);
}

TEST(TcpConnector, HundredsOfConcurrentAttemptsEachReportOnce)
{
    test::LoopbackSocket listener(512);
    test::LoopbackSocket closedPort(-1);
    test::SaturatedListener saturated;
    ASSERT_TRUE(listener.ok() && closedPort.ok() && saturated.saturated());
    const int before = test::openDescriptorCount();

    constexpr int perKind = 100;
    QObject context;
    std::vector<int> calls(3 * perKind, 0);
    std::vector<std::optional<ConnectOutcome>> outcomes(calls.size());
    const quint16 ports[] = {listener.port(), closedPort.port(), saturated.port()};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Long enough that a loaded machine's late event loop does not turn a completed handshake
        // into a time-out (one seen after its time-out counts as timed out).
        TcpConnector::connect(QStringLiteral("127.0.0.1"), ports[i % 3], 2000ms, &context,
            [&, i](const TcpConnector::Result &r) {
                ++calls[i];
                outcomes[i] = r.outcome;
            });
    }
    const auto allReported = [&] {
        for (int c : calls) {
            if (c == 0)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(test::waitUntil(allReported));
    test::spin(50);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i], 1) << i;
        const ConnectOutcome expected = i % 3 == 0 ? ConnectOutcome::connected : i % 3 == 1 ? ConnectOutcome::refused : ConnectOutcome::timedOut;
        EXPECT_EQ(outcomes[i], expected) << i;
    }
    EXPECT_EQ(test::openDescriptorCount(), before);
}

// `open` hands the connected socket over, and only that: a refusal gives none, and a socket whose
// completion can no longer run (its context gone) is closed, not leaked.
TEST(TcpConnector, OpenHandsOverTheConnectedSocketAndClosesOneNobodyTakes)
{
    test::LoopbackSocket listener(16);
    ASSERT_TRUE(listener.ok());
    const NameResolver::Address loopback = NameResolver::numeric(QStringLiteral("127.0.0.1")).addresses.front();
    const int before = test::openDescriptorCount();

    QObject context;
    std::optional<TcpConnector::Result> result;
    int fd = -2;
    TcpConnector::open(loopback, listener.port(), 2000ms, &context, [&](const TcpConnector::Result &r, int socket) {
        result = r;
        fd = socket;
    });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, ConnectOutcome::connected);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(test::sendAll(fd, 1000)) << "the socket is connected and usable";
    ::close(fd);
    EXPECT_EQ(test::openDescriptorCount(), before);

    test::LoopbackSocket closed(-1); // bound, not listening: refuses
    ASSERT_TRUE(closed.ok());
    result.reset();
    TcpConnector::open(loopback, closed.port(), 2000ms, &context, [&](const TcpConnector::Result &r, int socket) {
        result = r;
        fd = socket;
    });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, ConnectOutcome::refused);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(test::openDescriptorCount(), before + 1) << "only the refusing port's own socket";

    int calls = 0;
    auto gone = std::make_unique<QObject>();
    TcpConnector::open(loopback, listener.port(), 2000ms, gone.get(), [&](const TcpConnector::Result &, int) { ++calls; });
    gone.reset();
    test::spin(50);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(test::openDescriptorCount(), before + 1);
}
