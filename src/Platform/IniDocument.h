#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tesmar {

// The text of a settings file in the INI format QSettings writes, read and changed here rather than
// through QSettings: QSettings keeps each file's parsed contents per process and reads the file
// again only when its size or modification time (in milliseconds) changed, so a rewrite of the same
// length in the same clock tick, or one whose times were put back (a sync tool, an editor that
// keeps them), would go unread, and a change written from that stale copy would put old values
// back. Here every reading is of the bytes given.
//
// Values are read as QSettings reads them: a line "key=value" of the general section (the lines
// before any section, and those of "[General]" in any case), with its escapes, quotes and
// continuation lines; when a key is there more than once the last one counts. Only the top-level
// keys are reached (no "group/key"), and only values holding bytes ("@ByteArray(...)") are given
// back as such.
//
// A change rewrites the lines of its key alone, written as QSettings writes them (its escapes, one
// line, "\n" at the end), in the order QSettings keeps (keys sorted within "[General]", which comes
// first); every other line stays as it is, comments and hand-made layout included. A file that
// QSettings wrote is thus changed exactly as QSettings would change it.
class IniDocument {
public:
    explicit IniDocument(QByteArray text = {});

    // Why `text` cannot be read as a settings file at all, as a clause that follows the file's name
    // (" holds binary data, not settings"); nothing when it can. Whatever is text is read, as
    // QSettings reads it: a byte order mark, line breaks of any kind, continued lines, quoted
    // values over several lines, and lines that are neither a section nor a value (passed over).
    // Only bytes that no text holds (NUL and the other control characters but tab, line feed and
    // carriage return: a file filled with zeros after a crash, one in UTF-16) make it no settings
    // file.
    static std::optional<QString> unreadableBecause(QByteArrayView text);

    const QByteArray &text() const { return text_; }

    // Whether the text holds no settings of anyone's: nothing but blank lines, comments and the
    // general section's header. A comment is a line beginning with ";", which QSettings passes
    // over, or with "#", as most INI files write them (QSettings reads such a line as nothing, or
    // as a key beginning with "#" when it holds a "=": a setting of no program's). "[General]" is
    // the section QSettings writes keys without a group under: alone, it holds none.
    bool holdsNothing() const;

    // Where the byte at `offset` of the bytes stored under `key` was written in the text (a place
    // past their end: where they end): its line, counted from 1, and the text of that line before
    // and from that place. Nothing when bytes() gives nothing.
    struct Spot {
        int line = 0;
        QString before;
        QString after;
    };
    std::optional<Spot> spotOf(const QString &key, qsizetype offset) const;

    // The bytes stored under `key`; nothing when there is none or the value holds something else
    // (a text, a list, a number).
    std::optional<QByteArray> bytes(const QString &key) const;
    // Whether anything is stored under `key`.
    bool contains(const QString &key) const;

    // Stores `value` under `key`, replacing what was there.
    void setBytes(const QString &key, const QByteArray &value);
    // Removes every line of `key`; a "[General]" left without any line goes too.
    void remove(const QString &key);

    // A value as QSettings writes bytes: "@ByteArray(...)", escaped, quoted when it must be.
    static QByteArray escapedBytes(const QByteArray &value);
    // A key as QSettings writes it: letters, digits, "_", "-" and "." as they are, the others
    // percent-encoded.
    static QByteArray escapedKey(const QString &key);

private:
    struct Line {
        qsizetype start = 0; // the line's first byte (after leading blanks)
        qsizetype end = 0;   // past its end, its line break included
        bool general = false;
        bool section = false; // a "[...]" line (then `general`: the general section's own)
        QString key;          // for a "key=value" line: the key, unescaped
        qsizetype valueStart = 0; // and where its value is written
        qsizetype valueLength = 0;
    };
    void parse();
    const Line *last(const QString &key) const;
    void splice(qsizetype start, qsizetype end, const QByteArray &with);

    QByteArray text_;
    std::vector<Line> lines_;
};

} // namespace tesmar
