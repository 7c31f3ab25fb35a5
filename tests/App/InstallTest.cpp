// Installing Tesmar the way scripts/run does (`cmake --install --prefix`), into a scratch prefix
// whose path needs quoting everywhere a command line is written: the launcher entry validates and
// runs the installed binary, the icon and the bus activation file are where the desktop looks, and
// the session bus starts the installed Tesmar for a call.

#include <gtest/gtest.h>

#include <csignal>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "Actions/ActionService.h"
#include "App/CommandLine.h"
#include "Models/AppSettings.h"
#include "Platform/AutostartEntry.h"
#include "support/IsolatedNetwork.h"
#include "support/PrivateDBus.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "State/StoredSettings.h"

namespace tesmar::test {
namespace {

const QString busName = QStringLiteral("org.tesmar.Tesmar");

struct Finished {
    int exitCode = -1;
    QByteArray output;
};

Finished run(const QString &program, const QStringList &arguments, int limitMs = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Finished result;
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.output = "did not finish: " + process.readAll();
        return result;
    }
    result.output = process.readAll();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// Every line "key=value" of a desktop entry or service file: group -> key -> value.
std::map<QString, std::map<QString, QString>> keyFile(const QString &path)
{
    std::map<QString, std::map<QString, QString>> groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1Char('[')))
            group = line.mid(1, line.size() - 2);
        else if (line.contains(QLatin1Char('=')))
            groups[group][line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
    }
    return groups;
}

class InstallTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A home whose path holds a space, quotes and a percent sign.
        prefix_ = scratch_.file(QStringLiteral("Jo's \"new\" 100% home/.local"));
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        ASSERT_FALSE(cmake.isEmpty());
        const Finished install = run(cmake, {QStringLiteral("--install"), QStringLiteral(TESMAR_BINARY_DIR),
                                           QStringLiteral("--prefix"), prefix_});
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
        binary_ = prefix_ + QStringLiteral("/bin/tesmar");
    }

    QString file(const QString &relative) const { return prefix_ + QLatin1Char('/') + relative; }

    ScratchDir scratch_;
    QString prefix_;
    QString binary_;
};

TEST_F(InstallTest, LauncherEntryIconAndBusFileRunTheInstalledBinary)
{
    ASSERT_TRUE(QFileInfo(binary_).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("share/icons/hicolor/scalable/apps/tesmar.svg"))));

    // The installed binary runs from there.
    const Finished version = run(binary_, {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0) << version.output.toStdString();
    EXPECT_EQ(QString::fromUtf8(version.output).trimmed(), CommandLine::versionText());

    // The launcher entry passes the desktop's own check, and every command in it, the five actions
    // included, starts the installed binary (quoted as the format wants).
    const QString entry = file(QStringLiteral("share/applications/tesmar.desktop"));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (scripts/deps installs it)";
    const Finished validated = run(validator, {entry});
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
    EXPECT_TRUE(validated.output.trimmed().isEmpty()) << validated.output.toStdString();

    auto installed = keyFile(entry);
    auto source = keyFile(QStringLiteral(TESMAR_SOURCE_DIR "/packaging/tesmar.desktop"));
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.size(), source.size());
    EXPECT_EQ(installed[QStringLiteral("Desktop Entry")][QStringLiteral("Icon")], QStringLiteral("tesmar"));
    const QStringList actions = installed[QStringLiteral("Desktop Entry")][QStringLiteral("Actions")].split(
        QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_EQ(actions.size(), 5);
    int commands = 0;
    for (auto &[group, keys] : source) {
        if (!keys.count(QStringLiteral("Exec")))
            continue;
        const QString original = keys[QStringLiteral("Exec")];
        ASSERT_TRUE(original == QLatin1String("tesmar") || original.startsWith(QLatin1String("tesmar "))) << original.toStdString();
        // Written as the autostart entry writes its command (a path with a % goes through sh).
        const std::optional<QString> expected
            = AutostartEntry::execLine(binary_, original.mid(6).split(QLatin1Char(' '), Qt::SkipEmptyParts));
        ASSERT_TRUE(expected);
        EXPECT_EQ(installed[group][QStringLiteral("Exec")], *expected) << group.toStdString();
        ++commands;
    }
    EXPECT_EQ(commands, 1 + 5);

    // A GLib launcher starts the installed binary from the entry (a script stands in for it here).
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    ASSERT_FALSE(gio.isEmpty()) << "gio is missing (scripts/deps installs libglib2.0-bin)";
    const QString marker = scratch_.file(QStringLiteral("started"));
    {
        QFile script(binary_);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s' \"$0\" > '" + QFile::encodeName(marker) + "'\n");
    }
    const Finished launched = run(gio, {QStringLiteral("launch"), entry});
    EXPECT_EQ(launched.exitCode, 0) << launched.output.toStdString();
    QDeadlineTimer started(30000);
    while (QFileInfo(marker).size() == 0 && !started.hasExpired())
        QThread::msleep(20);
    QFile startedFile(marker);
    ASSERT_TRUE(startedFile.open(QIODevice::ReadOnly)) << "the launcher started nothing";
    EXPECT_EQ(QFile::decodeName(startedFile.readAll()), binary_);

    // The bus activation file names Tesmar's bus name and the installed binary, quoted for the
    // bus's splitting of a command line.
    auto service = keyFile(file(QStringLiteral("share/dbus-1/services/org.tesmar.Tesmar.service")));
    EXPECT_EQ(service[QStringLiteral("D-BUS Service")][QStringLiteral("Name")], busName);
    const QString exec = service[QStringLiteral("D-BUS Service")][QStringLiteral("Exec")];
    const QString expected = QStringLiteral("'") + QString(binary_).replace(QLatin1String("'"), QLatin1String("'\"'\"'"))
        + QStringLiteral("' --bus-activated");
    EXPECT_EQ(exec, expected);
}

// The session bus starts the installed Tesmar for a call through the installed file. The bus runs
// in an empty network namespace, and so does the Tesmar it starts.
TEST_F(InstallTest, TheBusStartsTheInstalledTesmarForACall)
{
    if (runCommand(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
        TESMAR_SKIP_WITHOUT_NAMESPACES("unshare --net failed");
    ASSERT_TRUE(StoredSettings::storeAll(loopbackOnlySettings()));

    PrivateDBus bus({file(QStringLiteral("share/dbus-1/services"))},
        {QStringLiteral("unshare"), QStringLiteral("--net"), QStringLiteral("--")});
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_FALSE(client.interface()->isServiceRegistered(busName).value());

    QDBusMessage message = QDBusMessage::createMethodCall(busName, QString::fromLatin1(ActionService::objectPath),
        QString::fromLatin1(ActionService::interfaceName), QStringLiteral("SetMonitoring"));
    message.setArguments({false});
    const QDBusMessage reply = client.call(message, QDBus::Block, 120000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments(), (QVariantList{false}));

    const QDBusReply<uint> pid = client.interface()->servicePid(busName);
    ASSERT_TRUE(pid.isValid());
    const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid.value())).canonicalFilePath();
    EXPECT_EQ(running, QFileInfo(binary_).canonicalFilePath());

    ASSERT_EQ(::kill(static_cast<pid_t>(pid.value()), SIGTERM), 0);
    const QDeadlineTimer deadline(30000);
    while (client.interface()->isServiceRegistered(busName).value() && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_FALSE(client.interface()->isServiceRegistered(busName).value());
    StoredSettings::remove();
}

} // namespace
} // namespace tesmar::test
