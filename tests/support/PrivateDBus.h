#pragma once

#include <atomic>
#include <functional>

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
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

    // Stops the daemon (SIGSTOP), as a bus that has wedged: connections stay open, and nothing
    // sent on them is answered until thaw(). Both may be called from any thread.
    void freeze();
    void thaw();

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
    QByteArray previousAddress_;
    bool hadPreviousAddress_ = false;
    QStringList connectionNames_;
    qint64 pid_ = 0;
    std::atomic<bool> frozen_{false};
};

// Returns once `connection` has handled everything the bus had sent it before: the answer to a
// question asked now comes after those, and is taken in order.
void settle(QDBusConnection connection);

// Sends `signal` from `sender` and returns once `receiver` has handled it: the bus passes the
// signal on before it answers the sender's next call, and the receiver takes its messages in order.
void deliverSignal(QDBusConnection sender, const QDBusMessage &signal, QDBusConnection receiver);

// Returns once `to` has read (not yet handled) everything `from` sent it before, without running
// this thread's event loop: `from` pings `to`, which libdbus answers on its own thread after
// reading what came first.
void passOn(QDBusConnection from, QDBusConnection to);

// Runs `action` on this thread while the daemon of `bus` is frozen. True when `action` returns and
// the event loop turns again with the daemon still frozen, so nothing waited for the bus. A call
// that waits for the bus hangs; after `limitMs` (a guard, not a measurement: QtDBus waits 25 s)
// the daemon is thawed so that it returns, and the answer is false.
bool runsWhileBusIsFrozen(PrivateDBus &bus, const std::function<void()> &action, int limitMs = 15000);

} // namespace tesmar::test
