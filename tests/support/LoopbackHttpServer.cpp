#include "support/LoopbackHttpServer.h"

#include <algorithm>
#include <mutex>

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
    };

    void accept(QTcpSocket *socket)
    {
        socket->setParent(this);
        auto *connection = new Connection(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, connection, [this, connection] { onReadable(connection); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, connection, [this, connection] { pump(connection); });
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
        const qint64 length = response.generatedBytes ? *response.generatedBytes : response.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
            + "\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n";
        bool hasType = false;
        for (const auto &[name, value] : response.headers) {
            hasType = hasType || name.toLower() == "content-type";
            head += name + ": " + value + "\r\n";
        }
        if (!hasType)
            head += "Content-Type: application/octet-stream\r\n";
        head += "\r\n";
        socket->write(head);
        if (c->request.method == "HEAD") {
            socket->disconnectFromHost();
            return;
        }
        if (response.generatedBytes) {
            c->streamRemaining = *response.generatedBytes;
            pump(c);
            return;
        }
        socket->write(response.body);
        socket->disconnectFromHost();
    }

    // Keeps a bounded amount of a generated body queued on the socket.
    void pump(Connection *c)
    {
        if (c->streamRemaining <= 0)
            return;
        static const QByteArray chunk(chunkBytes, 'x');
        QTcpSocket *socket = c->socket;
        while (c->streamRemaining > 0 && socket->bytesToWrite() < maximumPendingBytes) {
            const qint64 n = std::min(c->streamRemaining, chunkBytes);
            if (socket->write(chunk.constData(), n) != n) {
                socket->abort();
                return;
            }
            c->streamRemaining -= n;
        }
        if (c->streamRemaining == 0)
            socket->disconnectFromHost();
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

} // namespace tesmar::test
