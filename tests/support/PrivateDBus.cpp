#include "support/PrivateDBus.h"

#include <atomic>

#include <QDeadlineTimer>
#include <QFile>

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

    hadPreviousAddress_ = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    previousAddress_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

PrivateDBus::~PrivateDBus()
{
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

} // namespace tesmar::test
