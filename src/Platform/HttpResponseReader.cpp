#include "Platform/HttpResponseReader.h"

#include <algorithm>

namespace tesmar {

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArray("!#$%&'*+-.^_`|~").contains(c);
}

// The comma-separated elements of every field of that name, trimmed and in lower case.
std::vector<QByteArray> listElements(const HttpResponseReader::Head &head, const QByteArray &name)
{
    std::vector<QByteArray> elements;
    for (const auto &[field, value] : head.fields) {
        if (field != name)
            continue;
        for (const QByteArray &element : value.split(',')) {
            const QByteArray trimmed = element.trimmed().toLower();
            if (!trimmed.isEmpty())
                elements.push_back(trimmed);
        }
    }
    return elements;
}

// A non-negative decimal of at most 18 digits (no sign, no spaces).
std::optional<qint64> parseLength(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A chunk size: hexadecimal digits, optionally followed by extensions after ';'.
std::optional<qint64> parseChunkSize(QByteArray line)
{
    const qsizetype semicolon = line.indexOf(';');
    if (semicolon >= 0)
        line.truncate(semicolon);
    line = line.trimmed();
    if (line.isEmpty() || line.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (char c : line) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

std::optional<QByteArray> HttpResponseReader::Head::field(const QByteArray &name) const
{
    for (const auto &[field, value] : fields)
        if (field == name)
            return value;
    return std::nullopt;
}

bool HttpResponseReader::Head::keepAlive() const
{
    const std::vector<QByteArray> options = listElements(*this, "connection");
    const auto has = [&](const char *token) { return std::find(options.begin(), options.end(), token) != options.end(); };
    if (has("close"))
        return false;
    return minorVersion >= 1 || has("keep-alive");
}

HttpResponseReader::HttpResponseReader(bool headRequest) : HttpResponseReader(headRequest, Limits{}) {}

HttpResponseReader::HttpResponseReader(bool headRequest, Limits limits) : headRequest_(headRequest), limits_(limits) {}

void HttpResponseReader::fail(const QString &message)
{
    state_ = State::failed;
    error_ = message;
}

qsizetype HttpResponseReader::readHead(const char *data, qsizetype size)
{
    const qsizetype budget = limits_.maxHeadBytes - headTotal_;
    // The head ends with an empty line: "\r\n\r\n", or bare "\n\n" from lax servers.
    int lineState = lineState_; // 0: inside a line, 1: at the start of a line, 2: "\r" at the start
    for (qsizetype i = 0; i < size; ++i) {
        if (headBytes_.size() + i >= budget) {
            headBytes_.append(data, i);
            fail(QStringLiteral("The response head exceeds %1 bytes").arg(limits_.maxHeadBytes));
            return i;
        }
        const char c = data[i];
        if (c == '\n') {
            if (lineState != 0) {
                headBytes_.append(data, i + 1);
                lineState_ = 0;
                if (parseHead())
                    (void)startBody();
                return i + 1;
            }
            lineState = 1;
        } else if (c == '\r' && lineState == 1) {
            lineState = 2;
        } else {
            lineState = 0;
        }
    }
    headBytes_.append(data, size);
    lineState_ = lineState;
    return size;
}

bool HttpResponseReader::parseHead()
{
    QList<QByteArray> lines = headBytes_.split('\n');
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);

    Head head;
    const QByteArray &statusLine = lines.value(0);
    // "HTTP/1.1 200 OK": the version, one space, three digits, then nothing or a space and a reason.
    const bool valid = statusLine.size() >= 12 && statusLine.startsWith("HTTP/1.") && statusLine[7] >= '0'
        && statusLine[7] <= '9' && statusLine[8] == ' ' && std::all_of(statusLine.begin() + 9, statusLine.begin() + 12,
                                                                 [](char c) { return c >= '0' && c <= '9'; })
        && (statusLine.size() == 12 || statusLine[12] == ' ');
    if (!valid) {
        fail(QStringLiteral("The server's answer is not an HTTP/1 response"));
        return false;
    }
    head.minorVersion = statusLine[7] - '0';
    head.status = statusLine.mid(9, 3).toInt();
    head.reason = statusLine.mid(13);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            // An obsolete folded line continues the field before it.
            if (head.fields.empty()) {
                fail(QStringLiteral("The response head is malformed"));
                return false;
            }
            head.fields.back().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            fail(QStringLiteral("The response head is malformed"));
            return false;
        }
        if (static_cast<int>(head.fields.size()) >= limits_.maxFields) {
            fail(QStringLiteral("The response head has more than %1 fields").arg(limits_.maxFields));
            return false;
        }
        head.fields.emplace_back(name.toLower(), line.mid(colon + 1).trimmed());
    }

    if (head.status == 101) {
        fail(QStringLiteral("The server switched protocols unasked"));
        return false;
    }
    headTotal_ += headBytes_.size();
    headBytes_.clear();
    if (head.status >= 100 && head.status < 200)
        return false; // an interim response: the real one follows
    head_ = std::move(head);
    return true;
}

bool HttpResponseReader::startBody()
{
    state_ = State::body;
    const int status = head_.status;
    if (headRequest_ || status == 204 || status == 304) {
        framing_ = Framing::none;
        state_ = State::done;
        return true;
    }
    const std::vector<QByteArray> codings = listElements(head_, "transfer-encoding");
    if (!codings.empty()) {
        framing_ = codings.back() == "chunked" ? Framing::chunked : Framing::untilClose;
        return true;
    }
    std::optional<qint64> length;
    for (const auto &[field, value] : head_.fields) {
        if (field != "content-length")
            continue;
        // Repeated fields (or a list) must all give the same length.
        for (const QByteArray &element : value.split(',')) {
            const std::optional<qint64> parsed = parseLength(element.trimmed());
            if (!parsed || (length && *length != *parsed)) {
                fail(QStringLiteral("The response has an invalid Content-Length"));
                return false;
            }
            length = parsed;
        }
    }
    if (length) {
        framing_ = Framing::length;
        remaining_ = *length;
        if (remaining_ == 0)
            state_ = State::done;
        return true;
    }
    framing_ = Framing::untilClose;
    return true;
}

HttpResponseReader::Chunk HttpResponseReader::feed(const char *data, qsizetype size)
{
    Chunk chunk;
    while (state_ == State::head && chunk.consumed < size) {
        chunk.consumed += readHead(data + chunk.consumed, size - chunk.consumed);
        if (headComplete())
            return chunk; // the caller sees the head before any body byte
    }
    while (state_ == State::body && chunk.consumed < size) {
        const char *at = data + chunk.consumed;
        const qsizetype available = size - chunk.consumed;
        if (framing_ == Framing::untilClose || framing_ == Framing::length
            || (framing_ == Framing::chunked && chunkState_ == ChunkState::data)) {
            qsizetype n = available;
            if (framing_ != Framing::untilClose)
                n = static_cast<qsizetype>(std::min<qint64>(remaining_, available));
            chunk.bodyOffset = chunk.consumed;
            chunk.bodyLength = n;
            chunk.consumed += n;
            bodyBytes_ += n;
            if (framing_ != Framing::untilClose)
                remaining_ -= n;
            if (framing_ == Framing::length && remaining_ == 0)
                state_ = State::done;
            if (framing_ == Framing::chunked && remaining_ == 0)
                chunkState_ = ChunkState::dataEnd;
            return chunk; // one run of body bytes per call
        }

        // A framing line of a chunked body: a chunk size, the end of a chunk's data, a trailer.
        const qsizetype newline = QByteArrayView(at, available).indexOf('\n');
        const qsizetype take = newline < 0 ? available : newline + 1;
        const qsizetype lineLimit = chunkState_ == ChunkState::trailer ? limits_.maxHeadBytes - headTotal_ : limits_.maxChunkLineBytes;
        if (line_.size() + take > lineLimit) {
            fail(chunkState_ == ChunkState::trailer ? QStringLiteral("The response head exceeds %1 bytes").arg(limits_.maxHeadBytes)
                                                    : QStringLiteral("The response's chunk framing is malformed"));
            return chunk;
        }
        line_.append(at, take);
        chunk.consumed += take;
        if (newline < 0)
            continue;
        QByteArray line = line_;
        line_.clear();
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        switch (chunkState_) {
        case ChunkState::size: {
            const std::optional<qint64> chunkSize = parseChunkSize(line);
            if (!chunkSize) {
                fail(QStringLiteral("The response's chunk framing is malformed"));
                return chunk;
            }
            remaining_ = *chunkSize;
            chunkState_ = remaining_ == 0 ? ChunkState::trailer : ChunkState::data;
            break;
        }
        case ChunkState::dataEnd:
            if (!line.isEmpty()) {
                fail(QStringLiteral("The response's chunk framing is malformed"));
                return chunk;
            }
            chunkState_ = ChunkState::size;
            break;
        case ChunkState::trailer:
            headTotal_ += line.size() + 2;
            if (line.isEmpty())
                state_ = State::done;
            break;
        case ChunkState::data:
            break;
        }
    }
    return chunk;
}

void HttpResponseReader::connectionClosed()
{
    if (state_ == State::body && framing_ == Framing::untilClose) {
        state_ = State::done;
        return;
    }
    if (state_ == State::head || state_ == State::body)
        fail(QStringLiteral("The connection closed before the response was complete"));
}

} // namespace tesmar
