#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

namespace tesmar {

// Reads one HTTP/1.x response from the bytes of a connection as they arrive, with everything a
// server could make it hold bounded: the head (status line and header fields, interim 1xx
// responses included) has a size and a field limit, a chunk-size line a length limit, and the body
// is never held by the reader (the caller decides what, if anything, to keep).
//
// Body framing follows RFC 9112: none for HEAD and for 1xx, 204 and 304; chunked when the last
// transfer coding is chunked; else Content-Length; else until the connection closes.
class HttpResponseReader {
public:
    struct Limits {
        qsizetype maxHeadBytes = 64 * 1024;
        int maxFields = 100;
        qsizetype maxChunkLineBytes = 1024;
    };

    struct Head {
        int minorVersion = 1; // HTTP/1.<minorVersion>
        int status = 0;
        QByteArray reason;
        std::vector<std::pair<QByteArray, QByteArray>> fields; // names in lower case, values trimmed

        // The value of the first field of that name (lower case), if any.
        std::optional<QByteArray> field(const QByteArray &name) const;
        // Whether the connection may carry another request after this response.
        bool keepAlive() const;
    };

    enum class State {
        head,   // reading the status line and fields
        body,   // reading the body
        done,   // the response is complete
        failed, // the bytes are not a valid response, or a limit was passed (see error())
    };

    // Body bytes found in one feed: where they start in the data given, and how many (chunked
    // bodies come in several runs: call `feed` again from `consumed`).
    struct Chunk {
        qsizetype consumed = 0;   // bytes of the input used by this call
        qsizetype bodyOffset = 0; // where the body bytes of this call start in the input
        qsizetype bodyLength = 0; // how many body bytes follow there
    };

    explicit HttpResponseReader(bool headRequest);
    HttpResponseReader(bool headRequest, Limits limits);

    // Reads from `data`. Stops after the head is complete (so the caller can look at it before any
    // body byte), after one run of body bytes, when the response is complete or when it fails; the
    // caller calls again with the rest. Returns what it used and where body bytes lie.
    Chunk feed(const char *data, qsizetype size);

    // The connection closed: ends a body that runs until the close; fails anything else unfinished.
    void connectionClosed();

    State state() const { return state_; }
    bool headComplete() const { return state_ == State::body || state_ == State::done; }
    const Head &head() const { return head_; }
    const QString &error() const { return error_; }
    // Body bytes read so far (the data of a chunked body, without its framing).
    qint64 bodyBytes() const { return bodyBytes_; }
    // Whether the body ends only with the connection.
    bool bodyEndsWithClose() const { return framing_ == Framing::untilClose; }

private:
    enum class Framing { none, length, chunked, untilClose };
    enum class ChunkState { size, data, dataEnd, trailer };

    qsizetype readHead(const char *data, qsizetype size);
    bool parseHead();
    bool startBody();
    void fail(const QString &message);

    bool headRequest_;
    Limits limits_;
    State state_ = State::head;
    Head head_;
    QString error_;
    QByteArray headBytes_; // the head being read
    qsizetype headTotal_ = 0; // head bytes of every response read so far (interim ones included)
    int lineState_ = 0;       // the search for the head's end: inside a line, at a line start, after its "\r"
    Framing framing_ = Framing::none;
    qint64 remaining_ = 0; // of a Content-Length body or of the current chunk
    ChunkState chunkState_ = ChunkState::size;
    QByteArray line_; // a chunk-size or trailer line being read
    qint64 bodyBytes_ = 0;
};

} // namespace tesmar
