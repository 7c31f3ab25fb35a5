#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "Platform/HttpResponseReader.h"
#include "Platform/NameResolver.h"
#include "Platform/TcpConnector.h"

class QAbstractSocket;
class QTimer;

namespace tesmar {

class HttpConnectionCache;
class NameLookup;

// One HTTP/1.1 exchange: a request, the redirects it is sent through and the final response, over
// a TCP or TLS socket (QTcpSocket, QSslSocket) on the calling thread. It stands in for the
// platform's URL loading where a server must not be able to make the program spend without bound:
// the response head has a size limit (HttpResponseReader), the whole exchange a deadline that holds
// while a server drips bytes, redirects a count, the body a length limit, and a body is kept only up
// to a limit (the rest is counted and dropped). QNetworkAccessManager gives none of this: an endless header line grows its
// memory for as long as the server sends, even after the request is aborted.
//
// Host names are resolved through NameLookup::shared() within the deadline (or the idle time-out),
// so a silent resolver holds neither a thread per request nor the request past its time; the
// addresses are tried in resolver order until one accepts the connection. Connections are made by
// TcpConnector and handed to the Qt socket once established, so an ICMP error during the handshake
// ends that address at once, the way it was meant, instead of keeping a connect() loop busy.
//
// Only http and https; TLS certificates and host names are verified; a redirect never leads from
// https to http or to another scheme. No proxy, no cookies, no credentials, no content coding
// (bytes are counted as they travel). Errors are reported with QNetworkReply's codes.
class HttpTransfer : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    struct Request {
        QByteArray method = "GET";
        QUrl url;
        QByteArray body; // sent with its Content-Length when not empty, or for POST and PUT
        QList<std::pair<QByteArray, QByteArray>> headers;
        std::chrono::milliseconds deadline{0};    // the whole exchange, redirects included; zero: none
        // Looking up the hosts' names has this long of its own (all the exchange's lookups
        // together), and the deadline then counts only the time outside them: a slow resolver
        // takes nothing from the exchange with the server. Zero: the lookups run within the
        // deadline (or the idle time-out).
        std::chrono::milliseconds lookupTimeout{0};
        std::chrono::milliseconds idleTimeout{0}; // nothing sent or received for this long; zero: none
        HttpResponseReader::Limits limits;
        int maxRedirects = 20;
        qint64 maxKeptBodyBytes = 0;
        // A final response whose body runs past this many bytes ends the exchange with an error
        // (UnknownContentError); zero: a body of any length is counted.
        qint64 maxBodyBytes = 0;
        // Where idle keep-alive connections are taken from and returned to (HEAD and GET only).
        HttpConnectionCache *connections = nullptr;
        // Where host names are looked up; NameLookup::shared() when null.
        NameLookup *nameLookup = nullptr;
        // Looks the host's name up for every request, also when a kept connection to it is taken
        // (after the lookup): a request whose host cannot be found fails as one that needs a new
        // connection does. For probes, where a name that no longer resolves must not go unseen
        // for as long as an open connection lasts.
        bool lookUpHostEveryTime = false;
    };

    struct Response {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
        std::optional<int> status; // of the final response, once its head has arrived
        QUrl url;                  // the final request's URL
        QByteArray method;         // the final request's method (a 303 turns POST into GET)
        int redirects = 0;
        qint64 bodyBytes = 0;
        QByteArray body;       // the first maxKeptBodyBytes of the body
        bool complete = false; // the final response arrived whole
        // Why it ended early, when it was one of the request's own bounds.
        bool deadlineExceeded = false;  // the deadline passed (TimeoutError)
        bool bodyLimitExceeded = false; // the body ran past maxBodyBytes (UnknownContentError)
        // It ended because a host's name could not be found: getaddrinfo's code (HostNotFoundError),
        // or EAI_AGAIN when the lookup had not answered when the time ran out (TimeoutError). 0
        // otherwise.
        int resolverStatus = 0;
        // Steady-clock instants of the final request: its bytes handed to the connection (once
        // connected), the first and the last read that carried bytes of the response, and the
        // first read that carried body bytes with the number of body bytes it carried.
        std::optional<Clock::time_point> requestSent;
        std::optional<Clock::time_point> responseStarted;
        std::optional<Clock::time_point> firstBodyRead;
        qint64 firstBodyReadBytes = 0;
        std::optional<Clock::time_point> lastRead;
        // When the exchange ended, whole or not.
        std::optional<Clock::time_point> ended;
        // How long the exchange waited for its hosts' names to be looked up (every hop's).
        Clock::duration lookupTime{0};
        // A request with a body that ended before any answer: how many of the body's bytes the
        // peer's TCP had acknowledged by then (what sat in this side's buffers had not travelled).
        // Absent when the kernel cannot tell.
        std::optional<qint64> bodyBytesAcknowledged;

        bool ok() const { return error == QNetworkReply::NoError && status.has_value(); }
    };

    using Completion = std::function<void(const Response &)>;

    // Starts `request` on the calling thread (which runs an event loop). The transfer is a child of
    // `context`: destroying the context aborts it. `completion` runs exactly once, from the event
    // loop of the context's thread (never inside `start`), unless the context or the transfer is
    // destroyed first; it may destroy the context.
    static QPointer<HttpTransfer> start(Request request, QObject *context, Completion completion);

    // Stops at once; the completion never runs.
    void abort();

    // "https://host:443": what a kept-alive connection may be reused for.
    static QString origin(const QUrl &url);

    ~HttpTransfer() override;

private:
    HttpTransfer(Request request, QObject *context, Completion completion);

    void begin();
    void beginHop(const QUrl &url);
    // Takes the kept connection to the URL's origin and sends the request on it; false when there
    // is none.
    bool reuseKeptConnection();
    void openConnection();
    // Looks the URL's host up into addresses_, then runs `then`; a host that cannot be found ends
    // the transfer.
    void lookUpHost(std::function<void()> then);
    // Opens a connection to addresses_[addressIndex_], the URL's host kept for TLS verification.
    void connectToAddress();
    void onConnectOutcome(const TcpConnector::Result &result, int fd);
    // How long a connection attempt may take: what is left of the deadline, else the idle time-out.
    std::chrono::milliseconds connectTimeout() const;
    // When the deadline passes: its length after the start, and after the time the lookups took
    // when they have a time of their own.
    Clock::time_point deadlineEnd() const;
    // Adds the time of the lookup under way to the response's lookup time.
    void endLookup();
    void attach(QAbstractSocket *socket);
    void detachSocket();
    void sendRequest();
    void onReadable();
    void onSocketError();
    void onHeadComplete();
    void followRedirect(const QUrl &target);
    // The response is complete; a clean connection (nothing after the response) may be kept.
    void succeed(bool connectionClean);
    void fail(QNetworkReply::NetworkError error, const QString &text);
    void finish();
    void touch();
    // The bytes this side sent on the connection that the peer has acknowledged; nothing when the
    // kernel cannot tell.
    std::optional<quint64> acknowledged() const;

    Request request_;
    QPointer<QObject> context_;
    Completion completion_;
    Response response_;

    QUrl url_;
    QByteArray method_;
    QByteArray body_;
    QAbstractSocket *socket_ = nullptr;
    bool reused_ = false;    // the socket came from the connection cache
    bool lookingUp_ = false; // a lookup of the current hop's host is under way
    Clock::time_point lookupStarted_;
    bool retried_ = false;   // a reused connection failed before answering and was replaced once
    bool requestSent_ = false;
    // The connection's acknowledged bytes before the request went out, and the request head's size:
    // what the peer has taken of the body is counted from there.
    std::optional<quint64> acknowledgedBeforeRequest_;
    qint64 requestHeadBytes_ = 0;
    std::vector<NameResolver::Address> addresses_; // of the current hop's host, in resolver order
    size_t addressIndex_ = 0;
    TcpConnector::Ticket connecting_; // the handshake under way, if any
    quint64 hop_ = 0;           // tells a name lookup's answer for an earlier hop apart
    Clock::time_point started_;
    std::unique_ptr<HttpResponseReader> reader_;
    QByteArray readBuffer_;
    QTimer *deadline_ = nullptr;
    QTimer *idle_ = nullptr;
    bool finished_ = false;
};

} // namespace tesmar
