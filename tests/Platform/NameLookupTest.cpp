#include <gtest/gtest.h>

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "Models/AppSettings.h"
#include "Platform/NameLookup.h"
#include "Services/HealthCheckService.h"
#include "support/EventLoopWait.h"
#include "support/HeldResolver.h"

using namespace tesmar;
using namespace std::chrono_literals;

namespace {

struct Answers {
    std::vector<NameLookup::Result> results;
    std::vector<QThread *> threads;

    NameLookup::Completion completion()
    {
        return [this](const NameLookup::Result &result) {
            results.push_back(result);
            threads.push_back(QThread::currentThread());
        };
    }
};

} // namespace

TEST(NameLookup, ASilentResolverHoldsAtMostTheBoundAndTheRestTimeOutWithoutReachingIt)
{
    test::HeldResolver resolver(2);
    QObject context;
    Answers answers;
    for (int i = 0; i < 6; ++i)
        resolver.lookups().lookup(QStringLiteral("silent.test"), 150ms, &context, answers.completion());
    EXPECT_TRUE(answers.results.empty()) << "never answered from inside lookup()";

    ASSERT_TRUE(test::waitUntil([&] { return answers.results.size() == 6; }));
    for (const NameLookup::Result &r : answers.results) {
        EXPECT_TRUE(r.timedOut);
        EXPECT_EQ(r.answer.status, EAI_AGAIN);
        EXPECT_TRUE(r.answer.addresses.empty());
        EXPECT_GT(r.elapsedMs, 0.0);
    }
    for (QThread *thread : answers.threads)
        EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_EQ(resolver.reached(), 2) << "requests that waited their turn never reached the resolver";
    EXPECT_EQ(resolver.mostHeldAtOnce(), 2);
    EXPECT_EQ(resolver.lookups().inFlight(), 2) << "abandoned lookups keep their threads until the resolver returns";
    EXPECT_EQ(resolver.lookups().waiting(), 0) << "timed-out requests leave the line";

    // More requests while the resolver stays silent: still no more than two held.
    for (int i = 0; i < 6; ++i)
        resolver.lookups().lookup(QStringLiteral("silent.test"), 50ms, &context, answers.completion());
    ASSERT_TRUE(test::waitUntil([&] { return answers.results.size() == 12; }));
    EXPECT_EQ(resolver.reached(), 2);

    // The resolver answers at last: the late answers go nowhere, the threads come free.
    resolver.release();
    ASSERT_TRUE(test::waitUntil([&] { return resolver.lookups().inFlight() == 0; }));
    test::spin(50);
    EXPECT_EQ(answers.results.size(), 12u) << "each request is answered once";

    resolver.lookups().lookup(QStringLiteral("back.test"), 5000ms, &context, answers.completion());
    ASSERT_TRUE(test::waitUntil([&] { return answers.results.size() == 13; }));
    EXPECT_FALSE(answers.results.back().timedOut);
    ASSERT_TRUE(answers.results.back().answer.ok());
    EXPECT_EQ(answers.results.back().answer.addresses.front().text, QStringLiteral("192.0.2.1"));
}

TEST(NameLookup, AWaitingRequestRunsWhenATurnComesFree)
{
    test::HeldResolver resolver(1);
    QObject context;
    Answers first, second;
    resolver.lookups().lookup(QStringLiteral("one.test"), 5000ms, &context, first.completion());
    resolver.lookups().lookup(QStringLiteral("two.test"), 5000ms, &context, second.completion());
    ASSERT_TRUE(test::waitUntil([&] { return resolver.held() == 1; }));
    EXPECT_EQ(resolver.lookups().waiting(), 1);
    resolver.release();
    ASSERT_TRUE(test::waitUntil([&] { return first.results.size() == 1 && second.results.size() == 1; }));
    EXPECT_TRUE(first.results[0].answer.ok());
    EXPECT_TRUE(second.results[0].answer.ok());
    EXPECT_EQ(resolver.reached(), 2);
}

TEST(NameLookup, NumericAddressesNeedNoTurn)
{
    test::HeldResolver resolver(1);
    QObject context;
    Answers held, numeric;
    resolver.lookups().lookup(QStringLiteral("silent.test"), 5000ms, &context, held.completion());
    ASSERT_TRUE(test::waitUntil([&] { return resolver.held() == 1; }));
    resolver.lookups().lookup(QStringLiteral("192.0.2.7"), 5000ms, &context, numeric.completion());
    ASSERT_TRUE(test::waitUntil([&] { return numeric.results.size() == 1; }));
    EXPECT_FALSE(numeric.results[0].timedOut);
    ASSERT_TRUE(numeric.results[0].answer.ok());
    EXPECT_EQ(numeric.results[0].answer.addresses.front().text, QStringLiteral("192.0.2.7"));
    EXPECT_EQ(resolver.reached(), 1);
}

TEST(NameLookup, NothingComesAfterTheContextIsGone)
{
    test::HeldResolver resolver(1);
    Answers answers;
    auto context = std::make_unique<QObject>();
    resolver.lookups().lookup(QStringLiteral("running.test"), 100ms, context.get(), answers.completion());
    resolver.lookups().lookup(QStringLiteral("waiting.test"), 100ms, context.get(), answers.completion());
    ASSERT_TRUE(test::waitUntil([&] { return resolver.held() == 1; }));
    context.reset();
    EXPECT_EQ(resolver.lookups().waiting(), 0);
    resolver.release();
    test::spin(250);
    EXPECT_TRUE(answers.results.empty());
    EXPECT_EQ(resolver.reached(), 1);
}

// A request that waited for its turn is timed by the resolver alone: from being asked to its answer,
// never the wait behind an earlier lookup.
TEST(NameLookup, AnAnswerTakesTheResolversTimeNotItsWaitForATurn)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int opened = 0; // how many lookups may answer
        std::vector<std::chrono::steady_clock::time_point> asked, answered;
    };
    auto gate = std::make_shared<Gate>();
    QThreadPool pool;
    NameLookup lookups(
        1,
        [gate](const QString &) {
            std::unique_lock lock(gate->mutex);
            gate->asked.push_back(std::chrono::steady_clock::now());
            const std::size_t mine = gate->asked.size();
            gate->changed.wait(lock, [&] { return gate->opened >= static_cast<int>(mine); });
            gate->answered.push_back(std::chrono::steady_clock::now());
            return NameResolver::numeric(QStringLiteral("192.0.2.1"));
        },
        &pool);
    const auto open = [&] {
        std::lock_guard lock(gate->mutex);
        ++gate->opened;
        gate->changed.notify_all();
    };
    const auto askedCount = [&] {
        std::lock_guard lock(gate->mutex);
        return gate->asked.size();
    };

    QObject context;
    Answers first, second;
    const auto requested = std::chrono::steady_clock::now();
    lookups.lookup(QStringLiteral("first.test"), 5000ms, &context, first.completion());
    lookups.lookup(QStringLiteral("second.test"), 5000ms, &context, second.completion());
    ASSERT_TRUE(test::waitUntil([&] { return askedCount() == 1; }));
    test::spin(300); // the second waits its turn meanwhile
    EXPECT_EQ(lookups.waiting(), 1);
    open();
    ASSERT_TRUE(test::waitUntil([&] { return askedCount() == 2; }));
    open();
    ASSERT_TRUE(test::waitUntil([&] { return first.results.size() == 1 && second.results.size() == 1; }));
    pool.waitForDone();

    ASSERT_TRUE(second.results[0].answer.ok());
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const double waited = ms(gate->asked[1] - requested);
    const double resolving = ms(gate->answered[1] - gate->asked[1]);
    EXPECT_GE(second.results[0].elapsedMs, resolving);
    EXPECT_LT(second.results[0].elapsedMs, resolving + waited / 2)
        << "the wait for a turn is no time of the resolver's";
}

// The health checks at their shortest interval, in time scaled down: a check every interval, each
// asking three names at once (the name probe's, its web address's host, its internet target), of
// a resolver that answers every question in four fifths of the time-out. The checks overlap, so
// their lookups do; none may wait behind another's and run out of time: a resolver that answers
// in time is slow, not down.
TEST(NameLookup, AResolverThatAnswersInTimeIsNeverFailedAtTheShortestInterval)
{
    constexpr double scale = 0.4;
    constexpr int lookupsPerCheck = 3;
    const auto scaled = [](double seconds) {
        return std::chrono::milliseconds(std::llround(seconds * scale * 1000));
    };
    const std::chrono::milliseconds interval = scaled(AppSettings::minimumHealthCheckInterval);
    const std::chrono::milliseconds timeout = scaled(HealthCheckService::dnsTimeout);
    const std::chrono::milliseconds answerAfter = timeout * 4 / 5;
    // More checks than can overlap, so that the lookups reach their most at once.
    const int overlapping
        = static_cast<int>(std::ceil(HealthCheckService::checkDeadline / AppSettings::minimumHealthCheckInterval));
    const int checks = overlapping + 4;

    auto atOnce = std::make_shared<std::atomic<int>>(0);
    auto mostAtOnce = std::make_shared<std::atomic<int>>(0);
    NameLookup lookups(NameLookup::defaultMaximumInFlight, [=](const QString &) {
        const int now = ++*atOnce;
        for (int most = *mostAtOnce; now > most && !mostAtOnce->compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(answerAfter);
        --*atOnce;
        return NameResolver::numeric(QStringLiteral("192.0.2.1"));
    });

    QObject context;
    Answers answers;
    int started = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &context, [&] {
        for (int i = 0; i < lookupsPerCheck; ++i)
            lookups.lookup(QStringLiteral("name%1.test").arg(i), timeout, &context, answers.completion());
        if (++started == checks)
            tick.stop();
    });
    tick.start(interval);
    const auto lookupsAsked = static_cast<std::size_t>(checks * lookupsPerCheck);
    ASSERT_TRUE(test::waitUntil([&] { return answers.results.size() == lookupsAsked; }, 60000));
    ASSERT_TRUE(test::waitUntil([&] { return lookups.inFlight() == 0; }));

    int failed = 0;
    for (const NameLookup::Result &r : answers.results) {
        if (r.timedOut || !r.answer.ok())
            ++failed;
        else
            EXPECT_LT(r.elapsedMs, static_cast<double>(timeout.count()));
    }
    EXPECT_EQ(failed, 0) << "of " << answers.results.size() << " lookups, " << mostAtOnce->load()
                         << " at most in the resolver at once";
    EXPECT_GE(mostAtOnce->load(), 2 * lookupsPerCheck) << "the checks overlapped";
}
