#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tesmar::test {

// A private session bus for one test: a dbus-daemon of our own, listening on a socket in a
// temporary folder. While it lives DBUS_SESSION_BUS_ADDRESS points at it; the destructor closes
// the connections made through it, stops the daemon and restores the variable.
class PrivateDBus {
public:
    // `serviceDirectories`: folders of D-Bus service files the bus may start services from.
    // `launcher`: a command the daemon runs under, and with it every service it starts (for
    // example {"unshare", "--net", "--"}: an empty network namespace).
    explicit PrivateDBus(const QStringList &serviceDirectories = {}, const QStringList &launcher = {});
    ~PrivateDBus();
    PrivateDBus(const PrivateDBus &) = delete;
    PrivateDBus &operator=(const PrivateDBus &) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    // Why the daemon did not start, when it did not.
    const QString &error() const { return error_; }
    const QString &address() const { return address_; }

    // A connection of this process to the bus, under a name unique to this bus.
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
    QByteArray previousAddress_;
    bool hadPreviousAddress_ = false;
    QStringList connectionNames_;
};

} // namespace tesmar::test
