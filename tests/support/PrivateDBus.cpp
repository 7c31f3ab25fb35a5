#include "support/PrivateDBus.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>

#include "support/EventLoopWait.h"

namespace tesmar::test {

namespace {

std::atomic<int> busCounter{0};

QByteArray configuration(const QString &socketPath, const QStringList &serviceDirectories)
{
    QByteArray services;
    for (const QString &dir : serviceDirectories)
        services += QByteArrayLiteral("  <servicedir>") + dir.toHtmlEscaped().toUtf8() + QByteArrayLiteral("</servicedir>\n");
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:path=")
        + socketPath.toUtf8()
        + QByteArrayLiteral("</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n")
        + services + QByteArrayLiteral("</busconfig>\n");
}

} // namespace

PrivateDBus::PrivateDBus(const QStringList &serviceDirectories, const QStringList &launcher) : dir_(QStringLiteral("/tmp/tesmar-dbus-XXXXXX"))
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration(dir_.filePath(QStringLiteral("bus")), serviceDirectories)) < 0) {
        error_ = QStringLiteral("cannot write the bus configuration");
        return;
    }
    file.close();

    const QStringList daemon{QStringLiteral("dbus-daemon"), QStringLiteral("--config-file=") + config,
        QStringLiteral("--nofork"), QStringLiteral("--print-address")};
    const QStringList command = launcher + daemon;
    daemon_.setProgram(command.front());
    daemon_.setArguments(command.mid(1));
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) {
        error_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
        return;
    }
    const QDeadlineTimer deadline(5000);
    QByteArray line;
    while (!daemon_.canReadLine() && !deadline.hasExpired() && daemon_.state() == QProcess::Running)
        daemon_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    if (!daemon_.canReadLine()) {
        error_ = QStringLiteral("dbus-daemon printed no address: ") + QString::fromLocal8Bit(daemon_.readAllStandardError());
        daemon_.kill();
        daemon_.waitForFinished(2000);
        return;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    pid_ = daemon_.processId();

    hadPreviousAddress_ = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    previousAddress_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

PrivateDBus::~PrivateDBus()
{
    thaw();
    for (const QString &name : connectionNames_)
        QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) {
            daemon_.kill();
            daemon_.waitForFinished(3000);
        }
    }
    if (!address_.isEmpty()) {
        if (hadPreviousAddress_)
            qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

QDBusConnection PrivateDBus::connect(const QString &name)
{
    const QString unique = QStringLiteral("tesmar-test-bus-%1-%2").arg(busCounter.fetch_add(1)).arg(name);
    connectionNames_.append(unique);
    return QDBusConnection::connectToBus(address_, unique);
}

void PrivateDBus::freeze()
{
    if (pid_ > 0 && !frozen_.exchange(true))
        ::kill(static_cast<pid_t>(pid_), SIGSTOP);
}

void PrivateDBus::thaw()
{
    if (pid_ > 0 && frozen_.exchange(false))
        ::kill(static_cast<pid_t>(pid_), SIGCONT);
}

namespace {

QDBusMessage askBusForItsId()
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
}

} // namespace

void settle(QDBusConnection connection)
{
    // The watcher's signal is queued behind whatever came in before the answer.
    QDBusPendingCallWatcher watcher(connection.asyncCall(askBusForItsId(), 10000));
    bool answered = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
    waitUntil([&] { return answered; }, 10000);
}

void deliverSignal(QDBusConnection sender, const QDBusMessage &signal, QDBusConnection receiver)
{
    sender.send(signal);
    // The bus has passed the signal on once it answers the sender's next question.
    sender.call(askBusForItsId(), QDBus::Block, 10000);
    settle(receiver);
}

void passOn(QDBusConnection from, QDBusConnection to)
{
    from.call(QDBusMessage::createMethodCall(to.baseService(), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
                  QStringLiteral("Ping")),
        QDBus::Block, 10000);
}

bool runsWhileBusIsFrozen(PrivateDBus &bus, const std::function<void()> &action, int limitMs)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool thawedEarly = false;
    bus.freeze();
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return done; })) {
            thawedEarly = true;
            bus.thaw();
        }
    });
    action();
    // Whatever the action left queued runs before this.
    QEventLoop loop;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    guard.join();
    bus.thaw();
    return !thawedEarly;
}

} // namespace tesmar::test
