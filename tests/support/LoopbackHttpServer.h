#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

class QThread;

namespace tesmar::test {

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests. It runs on a thread of its own, so
// it answers whatever the test's main thread is doing. Each request gets one response and the
// connection is closed ("Connection: close").
//
// Responses are chosen by path (the part before "?"), optionally per method; unknown paths get 404.
// Request bodies (Content-Length) are read and counted, never kept. HEAD gets the headers only.
class LoopbackHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body{};
        // Streams this many bytes instead of `body`, a chunk at a time, never held whole.
        std::optional<qint64> generatedBytes{};
        // Waits this long after the request was read before answering.
        int delayMs = 0;
        // Closes the connection without answering.
        bool dropConnection = false;
        QList<std::pair<QByteArray, QByteArray>> headers{};
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray query;
        std::map<QByteArray, QByteArray> headers; // names in lower case
        qint64 bodyBytes = 0;                     // request body bytes received
        bool complete = false;                    // the whole declared body arrived
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    bool isListening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `pathAndQuery` (which starts with "/").
    QString url(const QString &pathAndQuery) const;

    // The response for a path, for every method, or for one method ("GET", "POST", "HEAD", ...).
    void route(const QByteArray &path, Response response);
    void route(const QByteArray &method, const QByteArray &path, Response response);

    // Every request read so far, in arrival order (a request is logged once its body is read).
    std::vector<Request> requests() const;
    int requestCount(const QByteArray &path) const;

    class Worker;

private:
    std::unique_ptr<QThread> thread_;
    Worker *worker_ = nullptr;
    quint16 port_ = 0;
};

} // namespace tesmar::test
