#include <gtest/gtest.h>

#include <netdb.h>

#include <memory>
#include <vector>

#include <QObject>
#include <QThread>

#include "Platform/NameLookup.h"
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
