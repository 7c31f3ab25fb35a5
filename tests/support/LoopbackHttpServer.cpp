#include "support/LoopbackHttpServer.h"

#include <algorithm>
#include <mutex>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace tesmar::test {

namespace {

constexpr qsizetype maximumHeaderBytes = 64 * 1024;
constexpr qint64 chunkBytes = 64 * 1024;
constexpr qint64 maximumPendingBytes = 256 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

class LoopbackHttpServer::Worker : public QObject {
public:
    // Shared with the test's thread.
    mutable std::mutex mutex;
    std::map<QByteArray, Response> routes; // key "METHOD path" or " path" for any method
    std::vector<Request> log;
    int accepted = 0;
    int open = 0;

    quint16 listen()
    {
        server_ = new QTcpServer(this);
        QObject::connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_->nextPendingConnection())
                accept(socket);
        });
        if (!server_->listen(QHostAddress::LocalHost, 0))
            return 0;
        return server_->serverPort();
    }

    void shutdown()
    {
        const auto children = findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : children) {
            socket->abort();
            delete socket;
        }
        delete server_;
        server_ = nullptr;
    }

private:
    // The state of one connection; a child of its socket, so it goes with it.
    struct Connection : QObject {
        explicit Connection(QTcpSocket *s) : QObject(s), socket(s) {}
        QTcpSocket *socket;
        QByteArray header;
        bool headerDone = false;
        qint64 bodyRemaining = 0;
        Request request;
        bool answered = false;
        qint64 streamRemaining = 0;
        bool endless = false;       // an endless header line or body is being sent
        QByteArray dripQueue;       // what is left of a dripped response before its generated part
        double pacedBytesPerSecond = 0;
        qint64 pacedSent = 0;
        QElapsedTimer pacedClock;
        QTimer *timer = nullptr;    // drip or pacing
    };

    void accept(QTcpSocket *socket)
    {
        {
            std::lock_guard lock(mutex);
            ++accepted;
            ++open;
        }
        QObject::connect(socket, &QObject::destroyed, this, [this] {
            std::lock_guard lock(mutex);
            --open;
        });
        socket->setParent(this);
        auto *connection = new Connection(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, connection, [this, connection] { onReadable(connection); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, connection, [connection] { pump(connection); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void onReadable(Connection *c)
    {
        QTcpSocket *socket = c->socket;
        if (c->answered) {
            socket->readAll();
            return;
        }
        if (!c->headerDone) {
            c->header += socket->readAll();
            const qsizetype end = c->header.indexOf("\r\n\r\n");
            if (end < 0) {
                if (c->header.size() > maximumHeaderBytes)
                    socket->abort();
                return;
            }
            const QByteArray rest = c->header.mid(end + 4);
            c->header.truncate(end);
            if (!parseHeader(c)) {
                socket->abort();
                return;
            }
            c->headerDone = true;
            consumeBody(c, rest.size());
        } else {
            consumeBody(c, socket->readAll().size());
        }
        if (c->bodyRemaining == 0)
            requestRead(c);
    }

    void consumeBody(Connection *c, qint64 bytes)
    {
        const qint64 used = std::min(bytes, c->bodyRemaining);
        c->request.bodyBytes += used;
        c->bodyRemaining -= used;
    }

    bool parseHeader(Connection *c)
    {
        const QList<QByteArray> lines = c->header.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() < 3)
            return false;
        c->request.method = requestLine[0];
        const QByteArray target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        c->request.path = question < 0 ? target : target.left(question);
        c->request.query = question < 0 ? QByteArray() : target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            c->request.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
        }
        const auto length = c->request.headers.find("content-length");
        if (length != c->request.headers.end()) {
            bool ok = false;
            const qint64 n = length->second.toLongLong(&ok);
            if (!ok || n < 0)
                return false;
            c->bodyRemaining = n;
        }
        return true;
    }

    void requestRead(Connection *c)
    {
        c->answered = true;
        c->request.complete = true;
        Response response;
        {
            std::lock_guard lock(mutex);
            log.push_back(c->request);
            auto found = routes.find(c->request.method + ' ' + c->request.path);
            if (found == routes.end())
                found = routes.find(' ' + c->request.path);
            if (found != routes.end()) {
                response = found->second;
            } else {
                response.status = 404;
                response.body = "not found\n";
            }
        }
        if (response.delayMs > 0) {
            QTimer::singleShot(response.delayMs, c, [this, c, response] { answer(c, response); });
        } else {
            answer(c, response);
        }
    }

    void answer(Connection *c, const Response &response)
    {
        QTcpSocket *socket = c->socket;
        if (response.dropConnection) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        const bool withBody = c->request.method != "HEAD" || response.bodyForHead;
        const qint64 length = response.generatedBytes ? *response.generatedBytes : response.body.size();
        QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        if (response.endlessHeader) {
            bytes += "X-Filler: ";
            c->endless = true;
        } else if (response.endlessBody) {
            bytes += "Connection: close\r\nContent-Type: application/octet-stream\r\n\r\n";
            c->endless = withBody;
        } else {
            bytes += "Content-Length: " + QByteArray::number(length) + "\r\n";
            if (!response.keepAlive)
                bytes += "Connection: close\r\n";
            bool hasType = false;
            for (const auto &[name, value] : response.headers) {
                hasType = hasType || name.toLower() == "content-type";
                bytes += name + ": " + value + "\r\n";
            }
            if (!hasType)
                bytes += "Content-Type: application/octet-stream\r\n";
            bytes += "\r\n";
            if (withBody && !response.generatedBytes)
                bytes += response.body;
            if (withBody && response.generatedBytes)
                c->streamRemaining = *response.generatedBytes;
        }

        if (response.dripIntervalMs > 0) {
            c->dripQueue = bytes;
            c->timer = new QTimer(c);
            QObject::connect(c->timer, &QTimer::timeout, c, [c] { drip(c); });
            c->timer->start(response.dripIntervalMs);
            return;
        }
        socket->write(bytes);
        if (c->streamRemaining > 0 && response.pacedBitsPerSecond && *response.pacedBitsPerSecond > 0) {
            c->pacedBytesPerSecond = *response.pacedBitsPerSecond / 8.0;
            c->pacedClock.start();
            c->timer = new QTimer(c);
            c->timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(c->timer, &QTimer::timeout, c, [c] { pace(c); });
            c->timer->start(1);
            return;
        }
        if (c->endless || c->streamRemaining > 0) {
            pump(c);
            return;
        }
        if (response.keepAlive) {
            // Ready for the next request on this connection.
            c->header.clear();
            c->headerDone = false;
            c->bodyRemaining = 0;
            c->request = Request{};
            c->answered = false;
            if (socket->bytesAvailable() > 0)
                onReadable(c);
            return;
        }
        socket->disconnectFromHost();
    }

    static const QByteArray &filler()
    {
        static const QByteArray chunk(chunkBytes, 'x');
        return chunk;
    }

    // Keeps a bounded amount of a generated body (or an endless header line or body) queued on the
    // socket.
    static void pump(Connection *c)
    {
        if (c->timer || (!c->endless && c->streamRemaining <= 0))
            return;
        QTcpSocket *socket = c->socket;
        while ((c->endless || c->streamRemaining > 0) && socket->bytesToWrite() < maximumPendingBytes) {
            const qint64 n = c->endless ? chunkBytes : std::min(c->streamRemaining, chunkBytes);
            if (socket->write(filler().constData(), n) != n) {
                socket->abort();
                return;
            }
            if (!c->endless)
                c->streamRemaining -= n;
        }
        if (!c->endless && c->streamRemaining == 0)
            socket->disconnectFromHost();
    }

    // One byte of a dripped response; an endless header or body drips forever.
    static void drip(Connection *c)
    {
        QTcpSocket *socket = c->socket;
        char byte = 'x';
        if (!c->dripQueue.isEmpty()) {
            byte = c->dripQueue.front();
            c->dripQueue.remove(0, 1);
        } else if (c->streamRemaining > 0) {
            --c->streamRemaining;
        } else if (!c->endless) {
            c->timer->stop();
            socket->disconnectFromHost();
            return;
        }
        if (socket->write(&byte, 1) != 1)
            socket->abort();
    }

    // Writes what a link of the paced speed would have delivered by now.
    static void pace(Connection *c)
    {
        QTcpSocket *socket = c->socket;
        const double seconds = static_cast<double>(c->pacedClock.nsecsElapsed()) / 1e9;
        const qint64 due = static_cast<qint64>(c->pacedBytesPerSecond * seconds) - c->pacedSent;
        qint64 n = std::min(due, c->streamRemaining);
        if (n > 0) {
            if (socket->write(QByteArray(n, 'x')) != n) {
                socket->abort();
                return;
            }
            c->pacedSent += n;
            c->streamRemaining -= n;
        }
        if (c->streamRemaining == 0) {
            c->timer->stop();
            socket->disconnectFromHost();
        }
    }

    QTcpServer *server_ = nullptr;
};

LoopbackHttpServer::LoopbackHttpServer() : thread_(std::make_unique<QThread>()), worker_(new Worker)
{
    thread_->setObjectName(QStringLiteral("LoopbackHttpServer"));
    worker_->moveToThread(thread_.get());
    thread_->start();
    quint16 port = 0;
    QMetaObject::invokeMethod(worker_, [this, &port] { port = worker_->listen(); }, Qt::BlockingQueuedConnection);
    port_ = port;
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    QMetaObject::invokeMethod(worker_, [this] { worker_->shutdown(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker_;
}

QString LoopbackHttpServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_) + pathAndQuery;
}

void LoopbackHttpServer::route(const QByteArray &path, Response response)
{
    std::lock_guard lock(worker_->mutex);
    worker_->routes[' ' + path] = std::move(response);
}

void LoopbackHttpServer::route(const QByteArray &method, const QByteArray &path, Response response)
{
    std::lock_guard lock(worker_->mutex);
    worker_->routes[method + ' ' + path] = std::move(response);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(worker_->mutex);
    return worker_->log;
}

int LoopbackHttpServer::requestCount(const QByteArray &path) const
{
    std::lock_guard lock(worker_->mutex);
    return static_cast<int>(std::count_if(
        worker_->log.begin(), worker_->log.end(), [&](const Request &r) { return r.path == path; }));
}

int LoopbackHttpServer::connectionsAccepted() const
{
    std::lock_guard lock(worker_->mutex);
    return worker_->accepted;
}

int LoopbackHttpServer::connectionsOpen() const
{
    std::lock_guard lock(worker_->mutex);
    return worker_->open;
}

} // namespace tesmar::test
