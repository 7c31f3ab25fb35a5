// One HTTP exchange against the loopback server: what it reports of the answer and when, what it
// keeps, and how it ends when the server stalls. The misbehaving servers are in HTTPServiceTest.

#include <gtest/gtest.h>

#include <netdb.h>

#include <optional>

#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>

#include "Platform/HttpTransfer.h"
#include "Platform/NameLookup.h"
#include "support/EventLoopWait.h"
#include "support/HeldResolver.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackSockets.h"
#include "support/SingleCompletion.h"
#include "support/TestEnvironment.h"
#include "support/ThrowawayCertificate.h"

using tesmar::HttpTransfer;
using tesmar::test::LoopbackHttpServer;

namespace {

class HttpTransferTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    HttpTransfer::Response exchange(HttpTransfer::Request request)
    {
        return tesmar::test::awaitSingleCompletion<HttpTransfer::Response>(
            [&](auto done) { HttpTransfer::start(std::move(request), &context, done); });
    }

    HttpTransfer::Request get(const char *path)
    {
        HttpTransfer::Request request;
        request.url = QUrl(server.url(QString::fromLatin1(path)));
        request.deadline = std::chrono::seconds(20);
        return request;
    }

    LoopbackHttpServer server;
    QObject context;
};

} // namespace

// A large body is counted byte for byte as it streams and not held; the instants come in the
// order of the exchange, the server's wait before it answers lies before the first byte.
TEST_F(HttpTransferTest, ALargeBodyIsCountedNotHeldAndItsInstantsAreInOrder)
{
    constexpr qint64 big = 32'000'000;
    server.route("/big", {.generatedBytes = big, .delayMs = 300});
    HttpTransfer::Request request = get("/big");
    request.maxKeptBodyBytes = 1000;
    const HttpTransfer::Response r = exchange(request);
    ASSERT_TRUE(r.ok()) << r.errorText.toStdString();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.bodyBytes, big);
    EXPECT_EQ(r.body, QByteArray(1000, 'x'));
    ASSERT_TRUE(r.requestSent && r.responseStarted && r.firstBodyRead && r.lastRead);
    EXPECT_GE(*r.responseStarted - *r.requestSent, std::chrono::milliseconds(300));
    EXPECT_LE(*r.responseStarted, *r.firstBodyRead);
    EXPECT_LT(*r.firstBodyRead, *r.lastRead);
    EXPECT_GT(r.firstBodyReadBytes, 0);
    EXPECT_LT(r.firstBodyReadBytes, big);
}

TEST_F(HttpTransferTest, ABodyIsSentWithItsLengthAndARedirectCanTurnItIntoAGet)
{
    server.route("POST", "/up", {.status = 201, .body = "stored"});
    HttpTransfer::Request request = get("/up");
    request.method = "POST";
    request.body = QByteArray(300'000, '\0');
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.maxKeptBodyBytes = 100;
    const HttpTransfer::Response stored = exchange(request);
    EXPECT_EQ(stored.status, 201);
    EXPECT_EQ(stored.body, "stored");
    EXPECT_EQ(stored.method, "POST");
    const auto posted = server.requests().back();
    EXPECT_TRUE(posted.complete);
    EXPECT_EQ(posted.bodyBytes, 300'000);
    EXPECT_EQ(posted.headers.at("content-length"), "300000");
    EXPECT_EQ(posted.headers.at("content-type"), "application/octet-stream");

    server.route("POST", "/see-other", {.status = 303, .headers = {{"Location", "/result"}}});
    server.route("POST", "/again", {.status = 307, .headers = {{"Location", "/up"}}});
    server.route("/result", {.body = "done"});
    request.url = QUrl(server.url(QStringLiteral("/see-other")));
    const HttpTransfer::Response seeOther = exchange(request);
    EXPECT_EQ(seeOther.status, 200);
    EXPECT_EQ(seeOther.method, "GET");
    EXPECT_EQ(seeOther.redirects, 1);
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requests().back().bodyBytes, 0);

    request.url = QUrl(server.url(QStringLiteral("/again")));
    const HttpTransfer::Response again = exchange(request);
    EXPECT_EQ(again.status, 201);
    EXPECT_EQ(again.method, "POST");
    EXPECT_EQ(server.requests().back().bodyBytes, 300'000) << "307 sends the body again";
}

TEST_F(HttpTransferTest, ATransferIdleForTooLongTimesOut)
{
    server.route("/stall", {.body = "late", .delayMs = 3000});
    HttpTransfer::Request request = get("/stall");
    request.deadline = {};
    request.idleTimeout = std::chrono::milliseconds(200);
    const HttpTransfer::Response r = exchange(request);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, QNetworkReply::TimeoutError);
    EXPECT_FALSE(r.status);
}

// The request's own bounds say which of them ended it: a body one byte longer than the limit, a
// body without end, a server that drips past the deadline. A body of exactly the limit is whole.
TEST_F(HttpTransferTest, TheBodyLimitAndTheDeadlineEndAnExchangeAndSaySo)
{
    server.route("/exact", {.generatedBytes = 100'000});
    server.route("/over", {.generatedBytes = 100'001});
    server.route("/endless", {.endlessBody = true});
    server.route("/drip", {.generatedBytes = 1000, .dripIntervalMs = 50});
    struct Case {
        const char *path;
        QNetworkReply::NetworkError error;
        bool limit;
        bool deadline;
    };
    for (const Case c : {Case{"/exact", QNetworkReply::NoError, false, false},
             Case{"/over", QNetworkReply::UnknownContentError, true, false},
             Case{"/endless", QNetworkReply::UnknownContentError, true, false},
             Case{"/drip", QNetworkReply::TimeoutError, false, true}}) {
        SCOPED_TRACE(c.path);
        HttpTransfer::Request request = get(c.path);
        request.maxBodyBytes = 100'000;
        request.deadline = std::chrono::milliseconds(500);
        const HttpTransfer::Response r = exchange(request);
        EXPECT_EQ(r.error, c.error) << r.errorText.toStdString();
        EXPECT_EQ(r.complete, c.error == QNetworkReply::NoError);
        EXPECT_EQ(r.bodyLimitExceeded, c.limit);
        EXPECT_EQ(r.deadlineExceeded, c.deadline);
    }
    EXPECT_TRUE(tesmar::test::waitUntil([&] { return server.connectionsOpen() == 0; }));

    // A server that never accepts: the connection uses up the deadline, which says so.
    tesmar::test::SaturatedListener tarpit;
    ASSERT_TRUE(tarpit.saturated());
    HttpTransfer::Request unaccepted;
    unaccepted.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(tarpit.port()));
    unaccepted.deadline = std::chrono::milliseconds(300);
    const HttpTransfer::Response r = exchange(unaccepted);
    EXPECT_EQ(r.error, QNetworkReply::TimeoutError);
    EXPECT_TRUE(r.deadlineExceeded);
}

// A request body cut off before any answer says how much of it the peer's TCP took (here all of
// it: the server reads at once and answers late); an answered request, or one without a body, has
// nothing to say.
TEST_F(HttpTransferTest, ABodyCutOffBeforeTheAnswerSaysHowMuchThePeerTook)
{
    server.route("/late", {.body = "ok", .delayMs = 5000});
    server.route("/now", {.body = "ok"});
    const auto post = [&](const char *path) {
        HttpTransfer::Request request = get(path);
        request.method = "POST";
        request.body = QByteArray(1'000'000, '\0');
        request.deadline = std::chrono::milliseconds(1000);
        return exchange(request);
    };
    const HttpTransfer::Response cut = post("/late");
    EXPECT_TRUE(cut.deadlineExceeded);
    EXPECT_FALSE(cut.responseStarted);
    EXPECT_EQ(cut.bodyBytesAcknowledged, 1'000'000);
    ASSERT_TRUE(cut.requestSent && cut.ended);
    EXPECT_GE(*cut.ended, *cut.requestSent);

    const HttpTransfer::Response answered = post("/now");
    EXPECT_TRUE(answered.ok());
    EXPECT_FALSE(answered.bodyBytesAcknowledged);

    HttpTransfer::Request plain = get("/late");
    plain.deadline = std::chrono::milliseconds(300);
    const HttpTransfer::Response unanswered = exchange(plain);
    EXPECT_TRUE(unanswered.deadlineExceeded);
    EXPECT_FALSE(unanswered.bodyBytesAcknowledged);
}

TEST_F(HttpTransferTest, AbortingOrDestroyingTheContextEndsItWithoutACompletion)
{
    server.route("/slow", {.body = "x", .delayMs = 300});
    int calls = 0;
    QPointer<HttpTransfer> aborted = HttpTransfer::start(get("/slow"), &context, [&](const auto &) { ++calls; });
    ASSERT_TRUE(aborted);
    aborted->abort();
    {
        QObject owner;
        HttpTransfer::start(get("/slow"), &owner, [&](const auto &) { ++calls; });
    }
    tesmar::test::spin(600); // past the server's answer
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(tesmar::test::waitUntil([&] { return server.connectionsOpen() == 0; }));
}

// A host name is looked up through the bounded lookups; its addresses are tried in resolver order
// (127.0.0.2 refuses: the server listens on 127.0.0.1 only), and the request still names the host.
TEST_F(HttpTransferTest, AHostNameIsLookedUpAndItsAddressesTriedInOrder)
{
    server.route("/named", {.body = "found"});
    QStringList asked;
    tesmar::NameLookup lookups(2, [&asked](const QString &name) {
        asked.append(name);
        tesmar::NameResolver::Answer answer = tesmar::NameResolver::numeric(QStringLiteral("127.0.0.2"));
        answer.addresses.push_back(tesmar::NameResolver::numeric(QStringLiteral("127.0.0.1")).addresses.front());
        return answer;
    });
    const QString port = QString::number(server.port());
    HttpTransfer::Request request = get("/named");
    request.url = QUrl(QStringLiteral("http://probe.test:%1/named").arg(port));
    request.nameLookup = &lookups;
    request.maxKeptBodyBytes = 100;
    const HttpTransfer::Response r = exchange(request);
    ASSERT_TRUE(r.ok()) << r.errorText.toStdString();
    EXPECT_EQ(r.body, "found");
    EXPECT_EQ(asked, QStringList{QStringLiteral("probe.test")});
    EXPECT_EQ(server.requests().back().headers.at("host"), ("probe.test:" + port).toLatin1());

    tesmar::NameLookup unknown(2, [](const QString &) { return tesmar::NameResolver::Answer{EAI_NONAME, {}}; });
    request.nameLookup = &unknown;
    const HttpTransfer::Response missing = exchange(request);
    EXPECT_EQ(missing.error, QNetworkReply::HostNotFoundError);
    EXPECT_EQ(missing.resolverStatus, EAI_NONAME) << "the name failed, and how";
    EXPECT_FALSE(missing.errorText.isEmpty());
    EXPECT_EQ(r.resolverStatus, 0);
}

// A resolver that never answers (a silent DNS server) ends each request at its deadline, and
// however many requests wait, no more lookups than the limit ever hold the resolver.
TEST_F(HttpTransferTest, ASilentResolverEndsRequestsAtTheirDeadlineWithBoundedLookups)
{
    constexpr int limit = 2;
    tesmar::test::HeldResolver resolver(limit);
    std::vector<HttpTransfer::Response> responses;
    for (int i = 0; i < 6; ++i) {
        HttpTransfer::Request request = get("/");
        request.url = QUrl(QStringLiteral("http://silent.test/"));
        request.deadline = std::chrono::milliseconds(150);
        request.nameLookup = &resolver.lookups();
        HttpTransfer::start(std::move(request), &context, [&](const HttpTransfer::Response &r) { responses.push_back(r); });
    }
    ASSERT_TRUE(tesmar::test::waitUntil([&] { return responses.size() == 6; }));
    for (const HttpTransfer::Response &r : responses) {
        EXPECT_EQ(r.error, QNetworkReply::TimeoutError);
        EXPECT_EQ(r.resolverStatus, EAI_AGAIN) << "out of time while the name was looked up";
        EXPECT_FALSE(r.status);
    }
    EXPECT_LE(resolver.mostHeldAtOnce(), limit);
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

// The connection is made first and handed to the TLS socket afterwards: the certificate must still
// be checked against the URL's host, and that name sent in the handshake. A certificate trusted
// here names "tls.test" only; the same server reached under another name or by its address is
// refused.
TEST(HttpTransferTls, TheCertificateIsCheckedAgainstTheURLsHost)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    ASSERT_FALSE(openssl.isEmpty()) << "openssl makes the throw-away certificate (scripts/deps installs it)";
    const auto made = tesmar::test::makeThrowawayCertificate(openssl, QStringLiteral("tls.test"), QStringLiteral("DNS:tls.test"));
    ASSERT_TRUE(made);
    const QSslCertificate certificate = made->certificate;

    // Trusted by every socket made from now on, for this test only.
    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previous;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    struct Restore {
        QSslConfiguration configuration;
        ~Restore() { QSslConfiguration::setDefaultConfiguration(configuration); }
    } restore{previous};

    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(certificate);
    serving.setPrivateKey(made->key);
    QSslServer server;
    server.setSslConfiguration(serving);
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
        while (auto *socket = static_cast<QSslSocket *>(server.nextPendingConnection())) {
            QObject::connect(socket, &QSslSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    QObject::connect(&server, &QSslServer::handshakeInterruptedOnError, &server, [](QSslSocket *, const QSslError &) {});
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    // Every name is 127.0.0.1 here.
    tesmar::NameLookup lookups(2, [](const QString &) { return tesmar::NameResolver::numeric(QStringLiteral("127.0.0.1")); });
    struct Case {
        const char *host;
        bool accepted;
    };
    for (const Case c : {Case{"tls.test", true}, Case{"127.0.0.1", false}, Case{"other.test", false}}) {
        SCOPED_TRACE(c.host);
        HttpTransfer::Request request;
        request.url = QUrl(QStringLiteral("https://%1:%2/").arg(QString::fromLatin1(c.host)).arg(server.serverPort()));
        request.deadline = std::chrono::seconds(20);
        request.nameLookup = &lookups;
        request.maxKeptBodyBytes = 10;
        QObject context;
        const HttpTransfer::Response r = tesmar::test::awaitSingleCompletion<HttpTransfer::Response>(
            [&](auto done) { HttpTransfer::start(std::move(request), &context, done); });
        if (c.accepted) {
            ASSERT_TRUE(r.ok()) << r.errorText.toStdString();
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, "ok");
        } else {
            EXPECT_EQ(r.error, QNetworkReply::SslHandshakeFailedError) << r.errorText.toStdString();
            EXPECT_FALSE(r.status);
        }
    }
}
