#include "Platform/IniDocument.h"

#include <algorithm>

#include <QByteArrayView>
#include <QScopeGuard>
#include <QString>
#include <QStringDecoder>

namespace tesmar {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isHexDigit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// One logical line from `pos` on, as QSettings delimits them: leading blanks skipped, a ';' that
// begins a line makes the rest of it a comment, a line break inside quotes or after a backslash
// continues the line, and a ';' outside quotes ends it. `equals` is the first '=' outside quotes
// (-1: none). False once nothing but blanks and comments is left.
bool readLine(QByteArrayView text, qsizetype &pos, qsizetype &start, qsizetype &length, qsizetype &equals)
{
    const char *data = text.data();
    const qsizetype size = text.size();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    while (start < size && isBlank(data[start]))
        ++start;
    qsizetype i = start;
    while (i < size) {
        const char ch = data[i++];
        switch (ch) {
        case '=':
            if (!inQuotes && equals == -1)
                equals = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
            break;
        case '\\':
            if (i < size) {
                const char escaped = data[i++];
                if (i < size) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            break;
        case ';':
            if (i == start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && isBlank(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
            break;
        default:
            break;
        }
    }
done:
    pos = i;
    length = i - start;
    return length > 0;
}

// A key as QSettings reads it: "%XX" and "%UXXXX" decoded, a backslash standing for "/".
QString unescapedKey(QByteArrayView key)
{
    const QString decoded = QString::fromUtf8(key);
    QString result;
    const qsizetype size = decoded.size();
    for (qsizetype i = 0; i < size;) {
        const QChar ch = decoded[i];
        if (ch == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != u'%' || i == size - 1) {
            result += ch;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (decoded[i + 1] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code = first + digits > size ? 0 : QStringView(decoded).sliced(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

void chopTrailingBlanks(QByteArray &text, qsizetype limit)
{
    qsizetype n = text.size() - 1;
    while (n >= limit && (text[n] == ' ' || text[n] == '\t'))
        text.truncate(n--);
}

// A character as one byte of a value that holds bytes: as QSettings turns its text into bytes
// (Latin-1, '?' for a character beyond it).
char latin1(char32_t c) { return c <= 0xff ? static_cast<char>(c) : '?'; }

// A value as QSettings reads it: blanks around it dropped, quotes joined, escapes ("\n", "\x41",
// "\101", "\"") decoded, and commas outside quotes making it a list (then `isList`); the text is
// given as the bytes QSettings would make of it (latin1()). `from`, when given, gets for each byte
// of the result where in `value` it was written (the first byte of its escape; within a run of
// text beyond ASCII, the run's first byte).
QByteArray unescapedValue(QByteArrayView value, bool *isList, std::vector<qsizetype> *from = nullptr)
{
    const char *raw = value.data();
    static constexpr char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
        {'v', '\v'}, {'"', '"'}, {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
    *isList = false;
    QByteArray result;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype chopLimit = 0;
    const qsizetype size = value.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < size && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    skipBlanks();
    chopLimit = result.size();
    while (i < size) {
        const char ch = raw[i];
        // Where what this step adds was written.
        const qsizetype step = i;
        const auto noteFrom = qScopeGuard([&] {
            if (from)
                from->resize(result.size(), step);
        });
        if (ch == '\\') {
            ++i;
            if (i >= size)
                break;
            const char code = raw[i++];
            const auto simple = std::find_if(std::begin(escapes), std::end(escapes), [code](const char *e) { return e[0] == code; });
            if (simple != std::end(escapes)) {
                result += (*simple)[1];
            } else if (code == 'x' || (code >= '0' && code <= '7')) {
                const bool hex = code == 'x';
                char32_t value = hex ? 0 : char32_t(code - '0');
                if (hex && (i >= size || !isHexDigit(char32_t(uchar(raw[i]))))) {
                    // "\x" without a digit stands for nothing.
                    chopLimit = result.size();
                    continue;
                }
                while (i < size) {
                    const char d = raw[i];
                    if (hex ? isHexDigit(char32_t(uchar(d))) : (d >= '0' && d <= '7')) {
                        value = hex ? (value << 4) + char32_t(hexValue(d)) : (value << 3) + char32_t(d - '0');
                        ++i;
                    } else {
                        break;
                    }
                }
                result += latin1(char16_t(value));
            } else if (code == '\n' || code == '\r') {
                // A line continued.
                if (i < size && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != code)
                    ++i;
            }
            // Any other escaped character stands for nothing.
            chopLimit = result.size();
            continue;
        }
        if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = result.size();
            }
            continue;
        }
        if (ch == ',' && !inQuotes) {
            // A list, which holds no bytes: what matters is only that it is one.
            *isList = true;
            if (!quoted)
                chopTrailingBlanks(result, chopLimit);
            result += ',';
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = result.size();
            continue;
        }
        qsizetype j = i + 1;
        while (j < size && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
            ++j;
        // Text read as UTF-8: a run without any byte beyond ASCII is its own bytes.
        const bool ascii = std::all_of(raw + i, raw + j, [](char c) { return static_cast<uchar>(c) < 0x80; });
        if (ascii && from) {
            for (qsizetype k = i; k < j; ++k)
                from->push_back(k);
        }
        result += ascii ? QByteArray(raw + i, j - i) : QString::fromUtf8(raw + i, j - i).toLatin1();
        i = j;
    }
    if (!quoted)
        chopTrailingBlanks(result, chopLimit);
    if (from)
        from->resize(result.size());
    return result;
}

constexpr QByteArrayView bytesPrefix("@ByteArray(");

} // namespace

IniDocument::IniDocument(QByteArray text) : text_(std::move(text)) { parse(); }

std::optional<QString> IniDocument::unreadableBecause(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7f)
            return QStringLiteral(" holds binary data, not settings");
    }
    return std::nullopt;
}

void IniDocument::parse()
{
    lines_.clear();
    const QByteArrayView data(text_);
    // A byte order mark is passed over, as QSettings does.
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    bool general = true; // the lines before any section are the general section's
    qsizetype start = 0, length = 0, equals = -1;
    while (readLine(data, pos, start, length, equals)) {
        Line line;
        line.start = start;
        // The whole of its line: the blanks before it, a comment after it and its line break.
        while (line.start > 0 && (data[line.start - 1] == ' ' || data[line.start - 1] == '\t'))
            --line.start;
        qsizetype end = start + length;
        if (end < data.size() && data[end] == ';') {
            while (end < data.size() && data[end] != '\n' && data[end] != '\r')
                ++end;
        }
        if (end < data.size() && data[end] == '\r')
            ++end;
        if (end < data.size() && data[end] == '\n')
            ++end;
        line.end = end;
        const QByteArrayView content = data.sliced(start, length);
        if (content.startsWith('[')) {
            qsizetype close = content.indexOf(']');
            if (close < 0)
                close = content.size();
            const QByteArrayView name = content.sliced(1, close - 1).trimmed();
            general = name.compare("general", Qt::CaseInsensitive) == 0;
            line.section = true;
            line.general = general;
            lines_.push_back(std::move(line));
            continue;
        }
        if (equals < 0)
            continue; // neither a section nor a value: QSettings passes it over too
        line.general = general;
        line.key = unescapedKey(data.sliced(start, equals - start).trimmed());
        line.valueStart = equals + 1;
        line.valueLength = start + length - equals - 1;
        lines_.push_back(std::move(line));
    }
}

const IniDocument::Line *IniDocument::last(const QString &key) const
{
    const auto found = std::find_if(lines_.rbegin(), lines_.rend(),
        [&key](const Line &l) { return l.general && !l.section && l.key == key; });
    return found == lines_.rend() ? nullptr : &*found;
}

bool IniDocument::holdsNothing() const
{
    // The general section's header alone, as QSettings names it (in any case, blanks inside the
    // brackets allowed): the place of keys without a group, with none in it.
    const auto isGeneralHeader = [](QByteArrayView line) {
        return line.startsWith('[') && line.endsWith(']')
            && line.sliced(1, line.size() - 2).trimmed().compare("general", Qt::CaseInsensitive) == 0;
    };
    QByteArrayView rest(text_);
    if (rest.startsWith("\xef\xbb\xbf"))
        rest = rest.sliced(3);
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != '\n' && rest[end] != '\r')
            ++end;
        const QByteArrayView line = rest.first(end).trimmed();
        if (!line.isEmpty() && !line.startsWith(';') && !line.startsWith('#') && !isGeneralHeader(line))
            return false;
        rest = rest.sliced(std::min(end + 1, rest.size()));
    }
    return true;
}

std::optional<IniDocument::Spot> IniDocument::spotOf(const QString &key, qsizetype offset) const
{
    const Line *line = last(key);
    if (!line || !bytes(key))
        return std::nullopt;
    bool isList = false;
    std::vector<qsizetype> from;
    unescapedValue(QByteArrayView(text_).sliced(line->valueStart, line->valueLength), &isList, &from);
    // The bytes begin after "@ByteArray(" and end before its ")": a place past their end is that
    // of the ")".
    const qsizetype at = std::clamp<qsizetype>(bytesPrefix.size() + std::max<qsizetype>(offset, 0), 0, qsizetype(from.size()) - 1);
    const qsizetype place = line->valueStart + from[std::size_t(at)];
    const QByteArrayView text(text_);
    const auto isBreak = [&](qsizetype i) { return text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')); };
    Spot spot;
    spot.line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < place; ++i) {
        if (isBreak(i)) {
            ++spot.line;
            lineStart = i + 1;
        }
    }
    qsizetype lineEnd = place;
    while (lineEnd < text.size() && text[lineEnd] != '\n' && text[lineEnd] != '\r')
        ++lineEnd;
    spot.before = QString::fromUtf8(text.sliced(lineStart, place - lineStart));
    spot.after = QString::fromUtf8(text.sliced(place, lineEnd - place));
    return spot;
}

std::optional<QByteArray> IniDocument::bytes(const QString &key) const
{
    const Line *line = last(key);
    if (!line)
        return std::nullopt;
    bool isList = false;
    const QByteArray value = unescapedValue(QByteArrayView(text_).sliced(line->valueStart, line->valueLength), &isList);
    if (isList || !value.startsWith(bytesPrefix) || !value.endsWith(')'))
        return std::nullopt;
    return value.sliced(bytesPrefix.size()).chopped(1);
}

bool IniDocument::contains(const QString &key) const { return last(key) != nullptr; }

void IniDocument::splice(qsizetype start, qsizetype end, const QByteArray &with)
{
    text_.replace(start, end - start, with);
}

void IniDocument::setBytes(const QString &key, const QByteArray &value)
{
    QByteArray line = escapedKey(key) + '=' + escapedBytes(value) + '\n';
    if (const Line *existing = last(key)) {
        // Its last line (the one that counts) takes the value; any earlier one goes.
        const qsizetype start = existing->start;
        const qsizetype end = existing->end;
        if (end == text_.size() && !text_.endsWith('\n') && !text_.endsWith('\r'))
            line.chop(1); // the file ended without a line break, and still does
        splice(start, end, line);
        parse();
        // From the last to the first, so that the places of those before stay as they are.
        for (auto l = lines_.rbegin(); l != lines_.rend(); ++l) {
            if (l->general && !l->section && l->key == key && l->start < start)
                splice(l->start, l->end, {});
        }
        parse();
        return;
    }
    // In the order QSettings keeps: before the first general key that sorts after it.
    const Line *before = nullptr;
    const Line *lastGeneral = nullptr;
    const Line *generalHeader = nullptr;
    for (const Line &l : lines_) {
        if (l.general && l.section && !generalHeader)
            generalHeader = &l;
        if (!l.general || l.section)
            continue;
        if (!before && l.key > key)
            before = &l;
        lastGeneral = &l;
    }
    if (before) {
        splice(before->start, before->start, line);
    } else if (lastGeneral) {
        const qsizetype at = lastGeneral->end;
        if (at > 0 && text_[at - 1] != '\n' && text_[at - 1] != '\r')
            line.prepend('\n');
        splice(at, at, line);
    } else if (generalHeader) {
        const qsizetype at = generalHeader->end;
        if (at > 0 && text_[at - 1] != '\n' && text_[at - 1] != '\r')
            line.prepend('\n');
        splice(at, at, line);
    } else {
        // The general section comes first, a blank line between it and the next.
        const bool more = !QByteArrayView(text_).trimmed().isEmpty();
        splice(0, 0, QByteArrayLiteral("[General]\n") + line + (more ? QByteArrayLiteral("\n") : QByteArray()));
    }
    parse();
}

void IniDocument::remove(const QString &key)
{
    for (auto l = lines_.rbegin(); l != lines_.rend(); ++l) {
        if (l->general && !l->section && l->key == key)
            splice(l->start, l->end, {});
    }
    parse();
    // A general section left with nothing in it goes, with the blank lines that followed it.
    for (std::size_t i = lines_.size(); i-- > 0;) {
        const Line &header = lines_[i];
        if (!header.section || !header.general)
            continue;
        const qsizetype next = i + 1 < lines_.size() ? lines_[i + 1].start : text_.size();
        const bool empty = (i + 1 >= lines_.size() || lines_[i + 1].section)
            && QByteArrayView(text_).sliced(header.end, next - header.end).trimmed().isEmpty();
        if (empty)
            splice(header.start, next, {});
    }
    parse();
}

QByteArray IniDocument::escapedBytes(const QByteArray &value)
{
    // As QSettings writes "@ByteArray(...)": each byte a character, escaped; a digit right after a
    // numeric escape escaped too, so that it is not read as part of it.
    QByteArray result = "@ByteArray(";
    bool escapeNextIfHexDigit = false;
    bool needsQuotes = false;
    const auto hex = [](uchar c) { return QByteArray::number(c, 16); };
    for (const char c : value) {
        const auto ch = static_cast<uchar>(c);
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfHexDigit && isHexDigit(ch)) {
            result += "\\x" + hex(ch);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfHexDigit = true;
            break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        case '"':
        case '\\':
            result += '\\';
            result += c;
            break;
        default:
            if (ch <= 0x1f || ch >= 0x7f) {
                result += "\\x" + hex(ch);
                escapeNextIfHexDigit = true;
            } else {
                result += c;
            }
        }
    }
    result += ')';
    if (needsQuotes || result.startsWith(' ') || result.endsWith(' '))
        result = '"' + result + '"';
    return result;
}

QByteArray IniDocument::escapedKey(const QString &key)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QByteArray result;
    for (const QChar qc : key) {
        const char16_t ch = qc.unicode();
        if (ch == u'/') {
            result += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_'
            || ch == u'-' || ch == u'.') {
            result += char(ch);
        } else if (ch <= 0xff) {
            result += '%';
            result += digits[ch / 16];
            result += digits[ch % 16];
        } else {
            result += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                result += digits[(ch >> shift) & 0xf];
        }
    }
    return result;
}

} // namespace tesmar
