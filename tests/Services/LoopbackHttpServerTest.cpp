// The loopback server that the HTTP tests rely on answers the way they expect.

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "support/EventLoopWait.h"
#include "support/LoopbackHttpServer.h"

using tesmar::test::LoopbackHttpServer;

namespace {

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentLength;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

Answer fetch(QNetworkAccessManager &network, QNetworkReply *reply)
{
    Answer answer;
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.contentLength = reply->rawHeader("Content-Length");
        answer.error = reply->error();
        done = true;
    });
    EXPECT_TRUE(tesmar::test::waitUntil([&] { return done; }));
    reply->deleteLater();
    return answer;
}

} // namespace

TEST(LoopbackHttpServer, AnswersByPathAndMethod)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.route("/page", {.body = "hello"});
    server.route("POST", "/page", {.status = 201, .body = "made"});
    server.route("/big", {.generatedBytes = 300'000});
    QNetworkAccessManager network;

    const Answer get = fetch(network, network.get(QNetworkRequest(QUrl(server.url(QStringLiteral("/page?x=1"))))));
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, "hello");

    const Answer head = fetch(network, network.head(QNetworkRequest(QUrl(server.url(QStringLiteral("/page"))))));
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(head.contentLength, "5");

    QNetworkRequest post(QUrl(server.url(QStringLiteral("/page"))));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    const Answer made = fetch(network, network.post(post, QByteArray(70'000, 'u')));
    EXPECT_EQ(made.status, 201);
    EXPECT_EQ(made.body, "made");

    const Answer big = fetch(network, network.get(QNetworkRequest(QUrl(server.url(QStringLiteral("/big"))))));
    EXPECT_EQ(big.body.size(), 300'000);

    const Answer missing = fetch(network, network.get(QNetworkRequest(QUrl(server.url(QStringLiteral("/nothing"))))));
    EXPECT_EQ(missing.status, 404);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].query, "x=1");
    EXPECT_EQ(requests[1].method, "HEAD");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].bodyBytes, 70'000);
    EXPECT_TRUE(requests[2].complete);
    EXPECT_EQ(server.requestCount("/page"), 3);
}

TEST(LoopbackHttpServer, DelaysAndDroppedConnections)
{
    LoopbackHttpServer server;
    server.route("/slow", {.body = "late", .delayMs = 2000});
    server.route("/gone", {.dropConnection = true});
    QNetworkAccessManager network;

    QNetworkRequest slow(QUrl(server.url(QStringLiteral("/slow"))));
    slow.setTransferTimeout(100);
    EXPECT_EQ(fetch(network, network.get(slow)).error, QNetworkReply::OperationCanceledError);

    const Answer gone = fetch(network, network.get(QNetworkRequest(QUrl(server.url(QStringLiteral("/gone"))))));
    EXPECT_NE(gone.error, QNetworkReply::NoError);
    EXPECT_EQ(gone.status, 0);
}
