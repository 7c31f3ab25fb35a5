// Reading HTTP/1 responses as they arrive: framing, interim answers and the limits that keep a
// hostile server from making the reader hold without bound.

#include <gtest/gtest.h>

#include "Platform/HttpResponseReader.h"

using tesmar::HttpResponseReader;
using State = HttpResponseReader::State;

namespace {

struct Outcome {
    State state = State::head;
    int status = 0; // of a complete response head; 0 for a failed read
    QByteArray body;
    qsizetype leftover = 0; // bytes after the end of the response
};

// Feeds `bytes` in pieces of `piece` bytes (all at once when 0), then the close when asked.
Outcome read(const QByteArray &bytes, qsizetype piece, bool head = false, bool close = false,
    HttpResponseReader::Limits limits = {})
{
    HttpResponseReader reader(head, limits);
    Outcome out;
    const qsizetype step = piece > 0 ? piece : bytes.size();
    qsizetype at = 0;
    while (at < bytes.size() && (reader.state() == State::head || reader.state() == State::body)) {
        const qsizetype n = std::min(step, bytes.size() - at);
        qsizetype used = 0;
        while (used < n && (reader.state() == State::head || reader.state() == State::body)) {
            const HttpResponseReader::Chunk chunk = reader.feed(bytes.constData() + at + used, n - used);
            out.body.append(bytes.constData() + at + used + chunk.bodyOffset, chunk.bodyLength);
            used += chunk.consumed;
            if (chunk.consumed == 0)
                break;
        }
        at += used;
        if (used < n)
            break;
    }
    out.leftover = bytes.size() - at;
    if (close)
        reader.connectionClosed();
    out.state = reader.state();
    out.status = reader.headComplete() ? reader.head().status : 0;
    EXPECT_EQ(reader.bodyBytes(), out.body.size());
    return out;
}

} // namespace

TEST(HttpResponseReader, FramesBodiesWhateverPiecesTheyArriveIn)
{
    const struct {
        const char *name;
        QByteArray bytes;
        bool head;
        bool close;
        State state;
        int status;
        QByteArray body;
        qsizetype leftover;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, false, State::done, 200, "hello", 5},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", false, false, State::done, 200, "hi", 0},
        {"no reason", "HTTP/1.1 204\r\n\r\n", false, false, State::done, 204, "", 0},
        {"head request ignores the length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nbody", true, false, State::done, 200, "", 4},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 7\r\n\r\n", false, false, State::done, 304, "", 0},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: 1\r\n\r\n",
            false, false, State::done, 200, "helloabcdefghijklmnopqrstuvwxyz", 0},
        {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
            false, false, State::done, 200, "ok", 0},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", false, true, State::done, 200, "all of it", 0},
        {"interim answers are skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n",
            false, false, State::done, 201, "", 0},
        {"folded field", "HTTP/1.1 200 OK\r\nX-A: one\r\n two\r\nContent-Length: 1\r\n\r\nz", false, false, State::done, 200, "z", 0},
        {"incomplete length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", false, true, State::failed, 0, "short", 0},
        {"incomplete head", "HTTP/1.1 200 OK\r\nContent-", false, true, State::failed, 0, "", 0},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", false, false, State::failed, 0, "", 0},
        {"bad status", "HTTP/1.1 2000 OK\r\n\r\n", false, false, State::failed, 0, "", 0},
        {"space before colon", "HTTP/1.1 200 OK\r\nContent-Length : 1\r\n\r\nz", false, false, State::failed, 0, "", 0},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nzz", false, false, State::failed, 0, "", 0},
        {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, State::failed, 0, "", 0},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false, State::failed, 0, "", 0},
        {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX0\r\n\r\n", false, false, State::failed, 0, "ok", 0},
        {"switching protocols", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", false, false, State::failed, 0, "", 0},
    };
    for (const auto &c : cases) {
        for (qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Outcome out = read(c.bytes, piece, c.head, c.close);
            EXPECT_EQ(out.state, c.state);
            EXPECT_EQ(out.status, c.status);
            EXPECT_EQ(out.body, c.body);
            if (c.state == State::done) {
                EXPECT_EQ(out.leftover, c.leftover);
            }
        }
    }
}

TEST(HttpResponseReader, TheHeadAndItsFramingHaveLimits)
{
    HttpResponseReader::Limits limits;
    limits.maxHeadBytes = 1024;
    limits.maxFields = 10;
    limits.maxChunkLineBytes = 32;

    QByteArray endless = "HTTP/1.1 200 OK\r\nX-Filler: ";
    endless += QByteArray(100'000, 'a');
    QByteArray manyFields = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 11; ++i)
        manyFields += "X-" + QByteArray::number(i) + ": 1\r\n";
    manyFields += "\r\n";
    QByteArray interim; // endless interim answers share the head's budget
    for (int i = 0; i < 100; ++i)
        interim += "HTTP/1.1 100 Continue\r\n\r\n";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray longChunkLine = chunked + "1;" + QByteArray(100, 'e') + "\r\nx\r\n0\r\n\r\n";
    const QByteArray endlessTrailer = chunked + "0\r\nX-T: " + QByteArray(100'000, 't');
    const QByteArray hugeChunk = chunked + "FFFFFFFFFFFFFFFF\r\n";

    for (const QByteArray &bytes : {endless, manyFields, interim, longChunkLine, endlessTrailer, hugeChunk}) {
        for (qsizetype piece : {qsizetype(0), qsizetype(100)}) {
            HttpResponseReader reader(false, limits);
            qsizetype at = 0;
            while (at < bytes.size() && reader.state() != State::failed) {
                const qsizetype n = piece > 0 ? std::min(piece, bytes.size() - at) : bytes.size() - at;
                const HttpResponseReader::Chunk chunk = reader.feed(bytes.constData() + at, n);
                at += chunk.consumed;
                if (chunk.consumed == 0)
                    break;
            }
            EXPECT_EQ(reader.state(), State::failed) << bytes.left(60).toStdString();
            EXPECT_FALSE(reader.error().isEmpty());
            // It stopped reading soon after the limit, not at the end of what was offered.
            EXPECT_LE(at, 2 * limits.maxHeadBytes + 200) << bytes.left(60).toStdString();
        }
    }
}

TEST(HttpResponseReader, KeepAliveFollowsTheVersionAndTheConnectionField)
{
    const struct {
        const char *head;
        bool keepAlive;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nConnection: upgrade, close\r\nContent-Length: 0\r\n\r\n", false},
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n", true},
    };
    for (const auto &c : cases) {
        HttpResponseReader reader(false);
        const QByteArray bytes(c.head);
        reader.feed(bytes.constData(), bytes.size());
        ASSERT_TRUE(reader.headComplete()) << c.head;
        EXPECT_EQ(reader.head().keepAlive(), c.keepAlive) << c.head;
        EXPECT_EQ(reader.head().field("content-length"), QByteArray("0"));
    }
}
