#include <gtest/gtest.h>

#include <netdb.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <QThread>

#include "Services/DNSService.h"
#include "support/EventLoopWait.h"
#include "support/HeldResolver.h"
#include "support/IsolatedNetwork.h"
#include "support/QtPrinters.h"
#include "support/SingleCompletion.h"

using namespace tesmar;

namespace {

DNSResult resolveAndWait(DNSService &service, const QString &name)
{
    return test::awaitSingleCompletion<DNSResult>([&](auto done) { service.resolve(name, 5.0, done); });
}

bool contains(const std::vector<QString> &list, const QString &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

TEST(DNSService, LocalNameResolvesWithItsTime)
{
    // "localhost" is answered from /etc/hosts; no query leaves the machine.
    DNSService service;
    const DNSResult r = resolveAndWait(service, QStringLiteral("localhost"));
    EXPECT_TRUE(r.success);
    ASSERT_TRUE(r.resolutionTimeMs);
    EXPECT_GE(*r.resolutionTimeMs, 0.0);
    EXPECT_TRUE(contains(r.addresses, QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(r.error);
}

TEST(DNSService, NumericAddressesComeBackAsThemselves)
{
    DNSService service;
    const DNSResult v4 = resolveAndWait(service, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(v4.success);
    EXPECT_EQ(v4.addresses, std::vector<QString>{QStringLiteral("127.0.0.1")});
    const DNSResult v6 = resolveAndWait(service, QStringLiteral("::1"));
    EXPECT_TRUE(v6.success);
    EXPECT_EQ(v6.addresses, std::vector<QString>{QStringLiteral("::1")});
}

TEST(DNSService, EmptyNameFailsWithoutAQuery)
{
    DNSService service;
    const DNSResult r = resolveAndWait(service, QString());
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.resolutionTimeMs);
    EXPECT_TRUE(r.addresses.empty());
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, QStringLiteral("DNS"));
    EXPECT_EQ(r.error->code, EAI_NONAME);
}

TEST(DNSService, NameThatCannotExistFailsWithItsTime)
{
    // Runs in its own empty network namespace: the resolver cannot reach any server from there,
    // so the failure comes without a single query leaving the machine.
    TESMAR_RUN_TEST_ISOLATED();
    if (!test::resolverStaysInNamespace())
        GTEST_SKIP() << "name lookups here may be answered from outside the namespace";
    DNSService service;
    const DNSResult r = resolveAndWait(service, QStringLiteral("no-such-host.invalid"));
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.resolutionTimeMs);
    EXPECT_GE(*r.resolutionTimeMs, 0.0);
    EXPECT_TRUE(r.addresses.empty());
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, QStringLiteral("DNS"));
    EXPECT_NE(r.error->code, 0);
}

TEST(DNSService, AResolverThatDoesNotAnswerFailsAtTheTimeOut)
{
    // Like a DNS server that reads queries and never answers: the lookup is given up at its time-out.
    test::HeldResolver resolver;
    DNSService service(nullptr, &resolver.lookups());
    const DNSResult r = test::awaitSingleCompletion<DNSResult>(
        [&](auto done) { service.resolve(QStringLiteral("silent.test"), 0.2, done); });
    EXPECT_EQ(resolver.held(), 1) << "answered while the resolver still holds the lookup";
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.resolutionTimeMs);
    EXPECT_GE(*r.resolutionTimeMs, 150.0);
    EXPECT_TRUE(r.addresses.empty());
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, QStringLiteral("DNS"));
    EXPECT_EQ(r.error->code, EAI_AGAIN);
    EXPECT_EQ(r.error->message, QStringLiteral("Lookup timed out"));
}

TEST(DNSService, DestroyedServiceReportsNothing)
{
    int calls = 0;
    auto service = std::make_unique<DNSService>();
    service->resolve(QStringLiteral("localhost"), 5.0, [&](const DNSResult &) { ++calls; });
    service.reset();
    test::spin(200);
    EXPECT_EQ(calls, 0);
}
