#include <gtest/gtest.h>

#include <netdb.h>

#include <memory>
#include <optional>

#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QThread>

#include "Platform/NameLookup.h"
#include "Services/HTTPService.h"
#include "support/EventLoopWait.h"
#include "support/HeldResolver.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackSockets.h"
#include "support/SingleCompletion.h"
#include "support/TestEnvironment.h"
#include "support/ThrowawayCertificate.h"

using namespace tesmar;
using tesmar::test::LoopbackHttpServer;

namespace {

class HTTPProbe : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    HTTPResult fetch(const QString &url, double timeout = 5.0)
    {
        return test::awaitSingleCompletion<HTTPResult>([&](auto done) { service.fetch(url, timeout, done); });
    }

    LoopbackHttpServer server;
    HTTPService service;
};

} // namespace

TEST_F(HTTPProbe, SuccessfulHeadReportsStatusTimeAndNoBody)
{
    server.route("/", {.status = 200, .body = "hello"});
    const HTTPResult r = fetch(server.url(QStringLiteral("/")));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.statusCode, 200);
    ASSERT_TRUE(r.responseTimeMs);
    EXPECT_GE(*r.responseTimeMs, 0.0);
    EXPECT_EQ(r.bytesReceived, 0);
    EXPECT_FALSE(r.error);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QByteArray("HEAD"));
}

TEST_F(HTTPProbe, StatusOutsideTwoHundredsIsAFailureWithStatusAndTime)
{
    const struct {
        int status;
        bool success;
    } cases[] = {{204, true}, {299, true}, {404, false}, {500, false}, {503, false}};
    for (const auto &c : cases) {
        server.route("/s", {.status = c.status});
        const HTTPResult r = fetch(server.url(QStringLiteral("/s")));
        EXPECT_EQ(r.success, c.success) << c.status;
        EXPECT_EQ(r.statusCode, c.status);
        EXPECT_TRUE(r.responseTimeMs) << c.status;
        EXPECT_EQ(r.bytesReceived, 0) << c.status;
        EXPECT_FALSE(r.error) << c.status; // the status says it all
    }
}

TEST_F(HTTPProbe, RedirectsAreFollowed)
{
    server.route("/old", {.status = 302, .headers = {{"Location", server.url(QStringLiteral("/new")).toUtf8()}}});
    server.route("/new", {.status = 200});
    const HTTPResult r = fetch(server.url(QStringLiteral("/old")));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(server.requestCount("/new"), 1);
}

TEST_F(HTTPProbe, RedirectToAnotherSchemeIsNotFollowed)
{
    server.route("/old", {.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});
    const HTTPResult r = fetch(server.url(QStringLiteral("/old")));
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.error);
}

TEST_F(HTTPProbe, UnusableURLsFailAtOnceWithEverythingAbsent)
{
    for (const char *url : {"", "not a url", "ftp://127.0.0.1/", "file:///etc/hosts", "gopher://127.0.0.1/",
             "http://", "https:///path", "javascript:alert(1)", "http://[::1"}) {
        const HTTPResult r = fetch(QString::fromLatin1(url));
        EXPECT_EQ(r, HTTPResult{}) << url;
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(HTTPProbe, SlowServerTimesOutWithTheTimeTakenAndNoStatus)
{
    server.route("/slow", {.status = 200, .delayMs = 3000});
    const HTTPResult r = fetch(server.url(QStringLiteral("/slow")), 0.3);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.statusCode);
    EXPECT_FALSE(r.bytesReceived);
    ASSERT_TRUE(r.responseTimeMs);
    EXPECT_GE(*r.responseTimeMs, 300.0);
    EXPECT_LT(*r.responseTimeMs, 3000.0);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, static_cast<int>(QNetworkReply::TimeoutError));
}

TEST_F(HTTPProbe, RefusedConnectionIsATransportFailure)
{
    test::LoopbackSocket closedPort(-1);
    ASSERT_TRUE(closedPort.ok());
    const HTTPResult r = fetch(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort.port()));
    EXPECT_FALSE(r.hostNotFound());
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.statusCode);
    EXPECT_TRUE(r.responseTimeMs);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, QStringLiteral("HTTP"));
    EXPECT_EQ(r.error->code, static_cast<int>(QNetworkReply::ConnectionRefusedError));
}

// A host whose name cannot be found: the resolver answers with a failure, or not at all before the
// probe's time runs out. Either is a name failure, and no response time: nothing reached the server.
TEST_F(HTTPProbe, AHostThatCannotBeFoundIsANameFailureWithoutAResponseTime)
{
    NameLookup unknown(2, [](const QString &) { return NameResolver::Answer{EAI_NONAME, {}}; });
    test::HeldResolver silent;
    const struct {
        const char *what;
        NameLookup &lookups;
        int status;
    } cases[] = {{"not found", unknown, EAI_NONAME}, {"no answer", silent.lookups(), EAI_AGAIN}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HTTPService own(nullptr, &c.lookups);
        const HTTPResult r = test::awaitSingleCompletion<HTTPResult>(
            [&](auto done) { own.fetch(QStringLiteral("http://web.test:%1/").arg(server.port()), 0.3, done); });
        EXPECT_FALSE(r.success);
        EXPECT_FALSE(r.statusCode);
        EXPECT_FALSE(r.responseTimeMs);
        EXPECT_TRUE(r.hostNotFound());
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->domain, QStringLiteral("DNS"));
        EXPECT_EQ(r.error->code, c.status);
        EXPECT_FALSE(r.error->message.isEmpty());
    }
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

// A resolver that answers late is the resolver's time, not the site's: the response time runs
// from connecting to the answer, and the time-out bounds the request after the lookup, so only a
// site slower than the time-out itself fails it.
TEST_F(HTTPProbe, ASlowLookupIsNeitherTheSitesTimeNorItsTimeOut)
{
    const struct {
        const char *what;
        int lookupMs, siteMs;
        double timeout;
        bool success;
    } cases[] = {
        {"site at once", 800, 0, 5.0, true},
        {"site within its time-out, after a lookup that took most of it", 1400, 1000, 2.0, true},
        {"site slower than its time-out", 100, 1500, 0.6, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.route("/", {.status = 200, .delayMs = c.siteMs});
        NameLookup slow(2, [ms = c.lookupMs](const QString &) {
            QThread::msleep(static_cast<unsigned long>(ms));
            return NameResolver::numeric(QStringLiteral("127.0.0.1"));
        });
        HTTPService own(nullptr, &slow);
        const HTTPResult r = test::awaitSingleCompletion<HTTPResult>(
            [&](auto done) { own.fetch(QStringLiteral("http://web.test:%1/").arg(server.port()), c.timeout, done); });
        EXPECT_EQ(r.success, c.success);
        EXPECT_FALSE(r.hostNotFound());
        ASSERT_TRUE(r.responseTimeMs);
        if (c.success) {
            EXPECT_EQ(r.statusCode, 200);
            EXPECT_GE(*r.responseTimeMs, 0.95 * c.siteMs) << "the site's time (its timer may fire 5 % early)";
            EXPECT_LT(*r.responseTimeMs, c.siteMs + c.lookupMs) << "the lookup is not the site's time";
        } else {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->domain, QStringLiteral("HTTP"));
            EXPECT_EQ(r.error->code, static_cast<int>(QNetworkReply::TimeoutError));
            EXPECT_GE(*r.responseTimeMs, c.timeout * 1000.0);
        }
    }
}

TEST_F(HTTPProbe, DroppedConnectionIsATransportFailure)
{
    server.route("/drop", {.dropConnection = true});
    const HTTPResult r = fetch(server.url(QStringLiteral("/drop")));
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.statusCode);
    EXPECT_TRUE(r.error);
}

TEST_F(HTTPProbe, DestroyedServiceReportsNothing)
{
    server.route("/slow", {.status = 200, .delayMs = 200});
    int calls = 0;
    auto own = std::make_unique<HTTPService>();
    own->fetch(server.url(QStringLiteral("/slow")), 5.0, [&](const HTTPResult &) { ++calls; });
    own->fetch(QStringLiteral("ftp://x/"), 5.0, [&](const HTTPResult &) { ++calls; });
    own.reset();
    test::spin(500);
    EXPECT_EQ(calls, 0);
}

TEST_F(HTTPProbe, CompletionMayDestroyTheService)
{
    server.route("/", {.status = 200});
    auto *own = new HTTPService;
    int calls = 0;
    own->fetch(server.url(QStringLiteral("/")), 5.0, [&](const HTTPResult &) {
        ++calls;
        delete own;
    });
    EXPECT_TRUE(test::waitUntil([&] { return calls > 0; }));
    test::spin(20);
    EXPECT_EQ(calls, 1);
}

// A server that misbehaves cannot make the probe spend without bound: each case ends with a clear
// failure by the probe's deadline at the latest, and the probe lets go of the connection (the
// server sees it closed) instead of reading on after it has reported.
TEST_F(HTTPProbe, MisbehavingServersEndTheProbeAndItsConnection)
{
    QList<std::pair<QByteArray, QByteArray>> manyFields;
    for (int i = 0; i < 150; ++i)
        manyFields.append({"X-Field-" + QByteArray::number(i), "1"});
    const struct {
        const char *name;
        LoopbackHttpServer::Response response;
        QNetworkReply::NetworkError error;
    } cases[] = {
        {"endless header line", {.endlessHeader = true}, QNetworkReply::ProtocolFailure},
        {"too many header fields", {.headers = manyFields}, QNetworkReply::ProtocolFailure},
        {"endless header line, dripped", {.endlessHeader = true, .dripIntervalMs = 5}, QNetworkReply::TimeoutError},
        {"answer dripped past the deadline", {.status = 200, .dripIntervalMs = 50}, QNetworkReply::TimeoutError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/bad", c.response);
        const int before = server.connectionsAccepted();
        const HTTPResult r = fetch(server.url(QStringLiteral("/bad")), 0.5);
        EXPECT_FALSE(r.success);
        EXPECT_FALSE(r.statusCode);
        EXPECT_FALSE(r.bytesReceived);
        EXPECT_TRUE(r.responseTimeMs);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, static_cast<int>(c.error)) << r.error->message.toStdString();
        EXPECT_EQ(server.connectionsAccepted(), before + 1);
        EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }));
    }
}

TEST_F(HTTPProbe, ABodySentAfterAHeadAnswerIsNeverRead)
{
    // 10 GB that the server would stream for as long as anyone reads.
    server.route("/", {.status = 200, .generatedBytes = 10'000'000'000, .bodyForHead = true});
    const HTTPResult r = fetch(server.url(QStringLiteral("/")));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.bytesReceived, 0);
    EXPECT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }));
}

TEST_F(HTTPProbe, ARedirectLoopEndsAfterTheRedirectLimit)
{
    server.route("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
    const HTTPResult r = fetch(server.url(QStringLiteral("/loop")));
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.statusCode);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, static_cast<int>(QNetworkReply::TooManyRedirectsError));
    EXPECT_EQ(server.requestCount("/loop"), HTTPService::maximumRedirects + 1);
}

// A probe repeated every few seconds reuses the kept-alive connection, as a browser would, and
// a connection the server has closed meanwhile is replaced without a failure.
TEST_F(HTTPProbe, KeptAliveConnectionsAreReused)
{
    server.route("/", {.status = 200, .keepAlive = true});
    EXPECT_TRUE(fetch(server.url(QStringLiteral("/"))).success);
    EXPECT_TRUE(fetch(server.url(QStringLiteral("/"))).success);
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_EQ(server.requestCount("/"), 2);

    server.route("/", {.status = 200}); // answers, then closes
    EXPECT_TRUE(fetch(server.url(QStringLiteral("/"))).success);
    ASSERT_TRUE(test::waitUntil([&] { return server.connectionsOpen() == 0; }));
    const HTTPResult afterClose = fetch(server.url(QStringLiteral("/")));
    EXPECT_TRUE(afterClose.success);
    EXPECT_FALSE(afterClose.error);
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST(HTTPProbeTls, UntrustedCertificateIsRefused)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is needed to make a throw-away certificate";
    const auto made = test::makeThrowawayCertificate(openssl, QStringLiteral("127.0.0.1"), QStringLiteral("IP:127.0.0.1"));
    ASSERT_TRUE(made);

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(made->certificate);
    configuration.setPrivateKey(made->key);
    QSslServer tlsServer;
    tlsServer.setSslConfiguration(configuration);
    ASSERT_TRUE(tlsServer.listen(QHostAddress::LocalHost));

    HTTPService service;
    int calls = 0;
    std::optional<HTTPResult> result;
    service.fetch(QStringLiteral("https://127.0.0.1:%1/").arg(tlsServer.serverPort()), 5.0, [&](const HTTPResult &r) {
        ++calls;
        result = r;
    });
    ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    EXPECT_FALSE(result->statusCode);
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->code, static_cast<int>(QNetworkReply::SslHandshakeFailedError));
}
