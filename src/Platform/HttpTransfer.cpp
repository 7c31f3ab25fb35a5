#include "Platform/HttpTransfer.h"

#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include "Platform/BackgroundTask.h"
#include "Platform/HttpConnectionCache.h"
#include "Platform/NameLookup.h"
#include "Platform/NameResolver.h"

namespace tesmar {

namespace {

constexpr qsizetype readChunkBytes = 64 * 1024;
// What Qt may buffer from the socket before it is read; the transfer reads it at once.
constexpr qint64 socketReadBufferBytes = 256 * 1024;
// How long a name lookup may take when the request sets neither a deadline nor an idle time-out.
constexpr std::chrono::milliseconds fallbackLookupTimeout{30'000};

bool isHttpScheme(const QString &scheme) { return scheme == QLatin1String("http") || scheme == QLatin1String("https"); }

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool carriesBody(const QByteArray &method, const QByteArray &body)
{
    return !body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH";
}

QNetworkReply::NetworkError errorFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError: return QNetworkReply::TemporaryNetworkFailureError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

QPointer<HttpTransfer> HttpTransfer::start(Request request, QObject *context, Completion completion)
{
    if (!context)
        return {};
    auto *transfer = new HttpTransfer(std::move(request), context, std::move(completion));
    transfer->begin();
    return transfer;
}

HttpTransfer::HttpTransfer(Request request, QObject *context, Completion completion)
    : QObject(context), request_(std::move(request)), context_(context), completion_(std::move(completion))
{
    readBuffer_.resize(readChunkBytes);
}

HttpTransfer::~HttpTransfer()
{
    connecting_.cancel();
    detachSocket();
}

QString HttpTransfer::origin(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower() + QLatin1Char(':') + QString::number(port);
}

void HttpTransfer::begin()
{
    started_ = Clock::now();
    method_ = request_.method.toUpper();
    body_ = request_.body;
    if (request_.deadline.count() > 0) {
        deadline_ = new QTimer(this);
        deadline_->setSingleShot(true);
        // A coarse timer may fire up to 5 % early; a deadline never ends a request before its time.
        deadline_->setTimerType(Qt::PreciseTimer);
        connect(deadline_, &QTimer::timeout, this, [this] {
            if (finished_)
                return;
            response_.deadlineExceeded = true;
            fail(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
        });
        deadline_->start(request_.deadline);
    }
    if (request_.idleTimeout.count() > 0) {
        idle_ = new QTimer(this);
        idle_->setSingleShot(true);
        connect(idle_, &QTimer::timeout, this,
            [this] { fail(QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")); });
        idle_->start(request_.idleTimeout);
    }
    beginHop(request_.url);
}

void HttpTransfer::touch()
{
    if (idle_ && !finished_)
        idle_->start(request_.idleTimeout);
}

void HttpTransfer::beginHop(const QUrl &url)
{
    url_ = url;
    if (!url.isValid() || !isHttpScheme(url.scheme().toLower()) || url.host().isEmpty()) {
        fail(QNetworkReply::ProtocolUnknownError, QStringLiteral("Only http and https URLs with a host can be loaded."));
        return;
    }
    const bool idempotent = method_ == "HEAD" || method_ == "GET";
    reader_ = std::make_unique<HttpResponseReader>(method_ == "HEAD", request_.limits);
    requestSent_ = false;
    response_.requestSent.reset();
    response_.responseStarted.reset();
    response_.firstBodyRead.reset();
    response_.firstBodyReadBytes = 0;
    response_.lastRead.reset();
    response_.bodyBytes = 0;
    response_.body.clear();
    response_.status.reset();

    reused_ = false;
    addresses_.clear();
    addressIndex_ = 0;
    ++hop_;
    lookingUp_ = false;
    if (NameResolver::Answer numeric = NameResolver::numeric(url.host(QUrl::FullyEncoded)); numeric.ok())
        addresses_.push_back(numeric.addresses.front());
    if (request_.connections && idempotent && !retried_) {
        if (request_.lookUpHostEveryTime && addresses_.empty()) {
            lookUpHost([this] {
                if (!reuseKeptConnection())
                    openConnection();
            });
            return;
        }
        if (reuseKeptConnection())
            return;
    }
    openConnection();
}

bool HttpTransfer::reuseKeptConnection()
{
    QAbstractSocket *socket = request_.connections ? request_.connections->take(origin(url_)) : nullptr;
    if (!socket)
        return false;
    reused_ = true;
    attach(socket);
    sendRequest();
    return true;
}

void HttpTransfer::openConnection()
{
    const bool tls = url_.scheme().toLower() == QLatin1String("https");
    if (tls && !QSslSocket::supportsSsl()) {
        fail(QNetworkReply::SslHandshakeFailedError, QStringLiteral("TLS is not available on this system."));
        return;
    }
    if (addresses_.empty()) {
        lookUpHost([this] { connectToAddress(); });
        return;
    }
    connectToAddress();
}

void HttpTransfer::lookUpHost(std::function<void()> then)
{
    const bool timeOfItsOwn = request_.lookupTimeout.count() > 0;
    // The lookup must answer by the time the request would end anyway, or within the lookups' own
    // time; the deadline waits meanwhile.
    std::chrono::milliseconds timeout = fallbackLookupTimeout;
    if (timeOfItsOwn) {
        timeout = std::chrono::duration_cast<std::chrono::milliseconds>(request_.lookupTimeout - response_.lookupTime);
        if (deadline_)
            deadline_->stop();
    } else if (request_.deadline.count() > 0) {
        timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadlineEnd() - Clock::now());
    } else if (request_.idleTimeout.count() > 0) {
        timeout = request_.idleTimeout;
    }
    const quint64 hop = hop_;
    lookingUp_ = true;
    lookupStarted_ = Clock::now();
    NameLookup &lookups = request_.nameLookup ? *request_.nameLookup : NameLookup::shared();
    lookups.lookup(url_.host(QUrl::FullyEncoded), timeout, this,
        [this, hop, timeOfItsOwn, then = std::move(then)](const NameLookup::Result &result) {
            if (finished_ || hop != hop_)
                return;
            if (result.timedOut) {
                fail(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
                return;
            }
            if (!result.answer.ok()) {
                response_.resolverStatus = result.answer.status != 0 ? result.answer.status : EAI_NODATA;
                fail(QNetworkReply::HostNotFoundError, result.answer.errorText());
                return;
            }
            endLookup();
            if (timeOfItsOwn && deadline_)
                deadline_->start(std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(deadlineEnd() - Clock::now())));
            addresses_ = result.answer.addresses;
            touch();
            then();
        });
}

void HttpTransfer::endLookup()
{
    if (!lookingUp_)
        return;
    lookingUp_ = false;
    response_.lookupTime += Clock::now() - lookupStarted_;
}

HttpTransfer::Clock::time_point HttpTransfer::deadlineEnd() const
{
    Clock::time_point end = started_ + request_.deadline;
    if (request_.lookupTimeout.count() > 0)
        end += response_.lookupTime;
    return end;
}

std::chrono::milliseconds HttpTransfer::connectTimeout() const
{
    if (request_.deadline.count() > 0)
        return std::max(std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadlineEnd() - Clock::now()));
    if (request_.idleTimeout.count() > 0)
        return request_.idleTimeout;
    return fallbackLookupTimeout;
}

void HttpTransfer::connectToAddress()
{
    const bool tls = url_.scheme().toLower() == QLatin1String("https");
    const quint16 port = static_cast<quint16>(url_.port(tls ? 443 : 80));
    connecting_ = TcpConnector::open(addresses_.at(addressIndex_), port, connectTimeout(), this,
        [this](const TcpConnector::Result &result, int fd) { onConnectOutcome(result, fd); });
}

void HttpTransfer::onConnectOutcome(const TcpConnector::Result &result, int fd)
{
    connecting_ = {};
    if (finished_) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (result.outcome != TcpConnector::Outcome::connected || fd < 0) {
        if (fd >= 0)
            ::close(fd);
        // An address that did not accept the connection: the host's next one, if it has another.
        if (addressIndex_ + 1 < addresses_.size()) {
            ++addressIndex_;
            connectToAddress();
            return;
        }
        switch (result.outcome) {
        case TcpConnector::Outcome::refused:
            fail(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
            return;
        case TcpConnector::Outcome::timedOut:
            // With a deadline the connection had what was left of it: its time-out is the deadline's.
            response_.deadlineExceeded = request_.deadline.count() > 0;
            fail(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
            return;
        default:
            fail(QNetworkReply::TemporaryNetworkFailureError,
                result.error != 0 ? QString::fromLocal8Bit(std::strerror(result.error)) : QStringLiteral("Connection failed"));
            return;
        }
    }

    const bool tls = url_.scheme().toLower() == QLatin1String("https");
    QAbstractSocket *socket = nullptr;
    if (tls) {
        auto *ssl = new QSslSocket(this);
        QSslConfiguration configuration = ssl->sslConfiguration();
        configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
        ssl->setSslConfiguration(configuration);
        // Certificate errors are not ignored: the handshake fails with them. The certificate is
        // checked against the URL's host (which is also the name sent in the handshake), not the
        // address connected to.
        ssl->setPeerVerifyName(url_.host(QUrl::FullyEncoded));
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
    }
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState)) {
        ::close(fd);
        delete socket;
        fail(QNetworkReply::UnknownNetworkError, QStringLiteral("The connection could not be used."));
        return;
    }
    attach(socket);
    touch();
    if (tls) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        connect(ssl, &QSslSocket::encrypted, this, &HttpTransfer::sendRequest);
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &HttpTransfer::touch);
        ssl->startClientEncryption();
    } else {
        sendRequest();
    }
}

void HttpTransfer::attach(QAbstractSocket *socket)
{
    socket_ = socket;
    socket->setParent(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setReadBufferSize(socketReadBufferBytes);
    connect(socket, &QAbstractSocket::readyRead, this, &HttpTransfer::onReadable);
    connect(socket, &QAbstractSocket::bytesWritten, this, &HttpTransfer::touch);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpTransfer::onSocketError);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpTransfer::onSocketError);
}

void HttpTransfer::detachSocket()
{
    if (!socket_)
        return;
    QAbstractSocket *socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void HttpTransfer::sendRequest()
{
    if (finished_ || !socket_ || requestSent_)
        return;
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url_.hasQuery())
        target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const bool tls = url_.scheme().toLower() == QLatin1String("https");
    if (url_.port() != -1 && url_.port() != (tls ? 443 : 80))
        host += ':' + QByteArray::number(url_.port());

    QByteArray head = method_ + ' ' + target + " HTTP/1.1\r\nHost: " + host
        + "\r\nUser-Agent: Tesmar\r\nAccept: */*\r\nAccept-Encoding: identity\r\n";
    if (!request_.connections)
        head += "Connection: close\r\n";
    for (const auto &[name, value] : request_.headers)
        head += name + ": " + value + "\r\n";
    if (carriesBody(method_, body_))
        head += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
    head += "\r\n";

    requestSent_ = true;
    response_.requestSent = Clock::now();
    requestHeadBytes_ = head.size();
    // Only a body is worth counting: requests without one never ask the kernel.
    acknowledgedBeforeRequest_ = body_.isEmpty() ? std::nullopt : acknowledged();
    touch();
    socket_->write(head);
    if (!body_.isEmpty())
        socket_->write(body_);
}

void HttpTransfer::onReadable()
{
    while (!finished_ && socket_ && socket_->bytesAvailable() > 0) {
        const qint64 n = socket_->read(readBuffer_.data(), readBuffer_.size());
        if (n <= 0)
            break;
        const Clock::time_point now = Clock::now();
        touch();
        if (!response_.responseStarted)
            response_.responseStarted = now;
        response_.lastRead = now;
        qsizetype offset = 0;
        bool bodyInThisRead = false;
        while (!finished_ && offset < n) {
            const bool headBefore = reader_->headComplete();
            const HttpResponseReader::Chunk chunk = reader_->feed(readBuffer_.constData() + offset, n - offset);
            if (chunk.bodyLength > 0) {
                if (!response_.firstBodyRead) {
                    response_.firstBodyRead = now;
                    bodyInThisRead = true;
                }
                if (bodyInThisRead)
                    response_.firstBodyReadBytes += chunk.bodyLength;
                const qint64 room = request_.maxKeptBodyBytes - response_.body.size();
                if (room > 0)
                    response_.body.append(readBuffer_.constData() + offset + chunk.bodyOffset,
                        static_cast<qsizetype>(std::min<qint64>(room, chunk.bodyLength)));
            }
            offset += chunk.consumed;
            response_.bodyBytes = reader_->bodyBytes();
            if (reader_->state() == HttpResponseReader::State::failed) {
                fail(QNetworkReply::ProtocolFailure, reader_->error());
                return;
            }
            if (request_.maxBodyBytes > 0 && response_.bodyBytes > request_.maxBodyBytes) {
                response_.bodyLimitExceeded = true;
                fail(QNetworkReply::UnknownContentError,
                    QStringLiteral("The response was longer than %1 bytes.").arg(request_.maxBodyBytes));
                return;
            }
            if (!headBefore && reader_->headComplete()) {
                onHeadComplete();
                if (finished_ || !reader_ || reader_->state() == HttpResponseReader::State::head)
                    return; // finished, or gone on to a redirect
            }
            if (reader_->state() == HttpResponseReader::State::done) {
                // Bytes after a complete response: the connection cannot be trusted with another.
                succeed(offset == n && socket_->bytesAvailable() == 0);
                return;
            }
            if (chunk.consumed == 0)
                break;
        }
    }
}

void HttpTransfer::onHeadComplete()
{
    const HttpResponseReader::Head &head = reader_->head();
    response_.status = head.status;
    response_.url = url_;
    response_.method = method_;
    const std::optional<QByteArray> location = head.field("location");
    if (!isRedirect(head.status) || !location)
        return;

    const QUrl target = url_.resolved(QUrl(QString::fromUtf8(*location), QUrl::TolerantMode));
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || !isHttpScheme(scheme) || target.host().isEmpty()) {
        fail(QNetworkReply::ProtocolUnknownError, QStringLiteral("The server redirected to an address that is not http or https."));
        return;
    }
    if (url_.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")) {
        fail(QNetworkReply::InsecureRedirectError, QStringLiteral("The server redirected from https to http."));
        return;
    }
    if (response_.redirects >= request_.maxRedirects) {
        fail(QNetworkReply::TooManyRedirectsError, QStringLiteral("The server redirected more than %1 times.").arg(request_.maxRedirects));
        return;
    }
    followRedirect(target);
}

void HttpTransfer::followRedirect(const QUrl &target)
{
    const int status = reader_->head().status;
    ++response_.redirects;
    // RFC 9110: 303 asks for a GET; browsers also turn a POST into a GET on 301 and 302.
    if ((status == 303 && method_ != "HEAD") || ((status == 301 || status == 302) && method_ == "POST")) {
        method_ = "GET";
        body_.clear();
    }
    // The redirect's own body is not read: its connection is closed.
    detachSocket();
    retried_ = false;
    beginHop(target);
}

void HttpTransfer::onSocketError()
{
    if (finished_ || !socket_)
        return;
    onReadable(); // whatever arrived before the close
    if (finished_ || !socket_)
        return;
    const QAbstractSocket::SocketError error = socket_->error();
    if (error == QAbstractSocket::TemporaryError)
        return; // not the end of the connection
    if (reader_->headComplete() && reader_->bodyEndsWithClose()
        && (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError)) {
        reader_->connectionClosed();
        succeed(false);
        return;
    }
    // A kept-alive connection the server had closed meanwhile: try once on a new one.
    if (reused_ && !response_.responseStarted && !retried_) {
        retried_ = true;
        detachSocket();
        beginHop(url_);
        return;
    }
    const QString text = socket_->errorString();
    fail(error == QAbstractSocket::UnknownSocketError ? QNetworkReply::RemoteHostClosedError : errorFor(error),
        error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError
            ? QStringLiteral("The connection closed before the response was complete.")
            : text);
}

void HttpTransfer::succeed(bool connectionClean)
{
    response_.complete = true;
    response_.error = QNetworkReply::NoError;
    response_.errorText.clear();
    const bool keep = connectionClean && request_.connections && socket_ && reader_->head().keepAlive()
        && !reader_->bodyEndsWithClose()
        && socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0;
    if (keep) {
        QAbstractSocket *socket = socket_;
        socket_ = nullptr;
        socket->disconnect(this);
        request_.connections->put(origin(url_), socket);
    }
    finish();
}

void HttpTransfer::fail(QNetworkReply::NetworkError error, const QString &text)
{
    if (finished_)
        return;
    // Out of time before the host's name was found: the name, not the server, failed it.
    if (lookingUp_ && response_.resolverStatus == 0)
        response_.resolverStatus = EAI_AGAIN;
    response_.error = error;
    response_.errorText = text;
    response_.complete = false;
    finish();
}

void HttpTransfer::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (deadline_)
        deadline_->stop();
    if (idle_)
        idle_->stop();
    connecting_.cancel();
    endLookup();
    response_.ended = Clock::now();
    // A request body and no answer: how much of the body the peer took, counted from its TCP
    // acknowledgements after the request head.
    if (requestSent_ && !response_.responseStarted && acknowledgedBeforeRequest_) {
        if (const std::optional<quint64> after = acknowledged(); after && *after >= *acknowledgedBeforeRequest_) {
            const qint64 taken = static_cast<qint64>(*after - *acknowledgedBeforeRequest_) - requestHeadBytes_;
            response_.bodyBytesAcknowledged = std::clamp<qint64>(taken, 0, body_.size());
        }
    }
    detachSocket();
    response_.bodyBytes = reader_ ? reader_->bodyBytes() : 0;
    if (response_.url.isEmpty())
        response_.url = url_;
    if (response_.method.isEmpty())
        response_.method = method_;

    QPointer<HttpTransfer> self(this);
    BackgroundTask::deliverLater(context_, [self] {
        if (!self || !self->completion_)
            return;
        Completion completion = std::move(self->completion_);
        const Response response = std::move(self->response_);
        delete self.data();
        completion(response);
    });
}

std::optional<quint64> HttpTransfer::acknowledged() const
{
    if (!socket_)
        return std::nullopt;
    const qintptr fd = socket_->socketDescriptor();
    if (fd < 0)
        return std::nullopt;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return std::nullopt; // a kernel whose tcp_info ends before the field
    return static_cast<quint64>(info.tcpi_bytes_acked);
}

void HttpTransfer::abort()
{
    completion_ = nullptr;
    if (!finished_) {
        finished_ = true;
        connecting_.cancel();
        detachSocket();
    }
    deleteLater();
}

} // namespace tesmar
