#pragma once

#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

namespace tesmar {

// The user's small persistent preferences: one INI file at $XDG_CONFIG_HOME/Tesmar/Tesmar.conf,
// readable and writable by the user only. Every call opens the file afresh, so any thread may use
// any instance and a value saved by one reader is seen by the next.
//
// Only a regular file is used. Anything else at the path (a link, a folder, a FIFO, a device), or a
// link in place of its folder, is refused with one "[Settings] ..." log line: it is never opened
// (a FIFO would block), followed, changed or replaced; reads give nothing (the defaults) and writes
// fail. Modes are set through the file's own descriptor, never through a link.
class UserDefaults {
public:
    UserDefaults();                          // the standard file
    explicit UserDefaults(QString filePath); // another file (tests)

    static QString standardFilePath();

    // A value stored as bytes; absent when there is none or it holds something else.
    std::optional<QByteArray> data(const QString &key) const;
    bool setData(const QString &key, const QByteArray &bytes);

    QVariant value(const QString &key) const;
    bool setValue(const QString &key, const QVariant &value);

    bool contains(const QString &key) const;
    // Removes the value and tells UserDefaultsRemovals, so a copy kept in memory goes too.
    void remove(const QString &key);

    const QString &filePath() const { return path_; }

private:
    bool finishWrite() const;

    QString path_;
};

// Told when a stored value is removed (clearing all data removes the tools' logs): whoever keeps a
// copy of it in memory drops it instead of writing it back. Emitted on the thread that removed it.
class UserDefaultsRemovals : public QObject {
    Q_OBJECT

public:
    static UserDefaultsRemovals &instance();

signals:
    void removed(const QString &filePath, const QString &key);
};

} // namespace tesmar
