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
// Request bodies (Content-Length) are read and counted, never kept. HEAD gets the headers only,
// unless the response says otherwise.
//
// Besides honest answers it can misbehave the ways real servers do: a header line that never ends,
// a response that drips a byte at a time, a body sent after the headers of a HEAD answer, a body
// paced at a fixed rate (a link of known speed), a body that never ends. A redirect loop is a route whose Location names
// itself.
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
        // After the status line, one header line that never ends: as fast as the client reads, or
        // at the drip rate.
        bool endlessHeader = false;
        // Sends the response one byte at a time, this many milliseconds apart.
        int dripIntervalMs = 0;
        // A body follows the headers of a HEAD answer too, as from a server that ignores the method.
        bool bodyForHead = false;
        // Sends `generatedBytes` at this rate (bits per second) from the moment the headers are
        // written, as a link of that speed would deliver them.
        std::optional<double> pacedBitsPerSecond{};
        // Keeps the connection open for the next request (no "Connection: close"); plain bodies only.
        bool keepAlive = false;
        // A body without a length that never ends (it would end with the connection): sent as fast
        // as the client reads, or at the drip rate.
        bool endlessBody = false;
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
    // Connections accepted so far, and those still open (closed by either side once gone).
    int connectionsAccepted() const;
    int connectionsOpen() const;

    class Worker;

private:
    std::unique_ptr<QThread> thread_;
    Worker *worker_ = nullptr;
    quint16 port_ = 0;
};

} // namespace tesmar::test
