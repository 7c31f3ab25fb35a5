#include "support/TestEnvironment.h"

#include <cstdlib>

#include <QDir>
#include <QFile>

#include "Models/AppSettings.h"
#include "Platform/IniDocument.h"

namespace tesmar::test {

namespace {
QString &home()
{
    static QString path;
    return path;
}
} // namespace

void isolateUserFolders()
{
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tesmar-test-XXXXXX"));
    root.setAutoRemove(true);
    home() = root.path();
    const QString base = root.path();
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "runtime"}, {"HOME", "home"}};
    for (const auto &f : folders) {
        const QString path = base + QLatin1Char('/') + QLatin1String(f.folder);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(f.variable, path.toUtf8());
    }
    // Never reach the developer's desktop session.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (base + QStringLiteral("/runtime/no-bus")).toUtf8());
}

QString isolatedHome() { return home(); }

bool namespacesRequired() { return qEnvironmentVariable("TESMAR_REQUIRE_NAMESPACES") == QLatin1String("1"); }

ScratchDir::ScratchDir() : dir_(QDir::tempPath() + QStringLiteral("/tesmar-scratch-XXXXXX")) {}

QProcessEnvironment appEnvironmentIn(const ScratchDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.file(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.file(QStringLiteral("runtime")));
    env.insert(QStringLiteral("HOME"), home.file(QStringLiteral("home")));
    return env;
}

bool makeAppFolders(const ScratchDir &home)
{
    for (const char *folder : {"config", "data", "cache", "runtime", "home"}) {
        const QString path = home.file(QLatin1String(folder));
        if (!QDir().mkpath(path) || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return false;
    }
    return true;
}

AppSettings loopbackOnlySettings()
{
    AppSettings s;
    s.pingTarget = QStringLiteral("127.0.0.1");
    s.httpTarget = QStringLiteral("http://127.0.0.1:9/");
    s.dnsTarget = QStringLiteral("localhost");
    s.speedTestDownloadURL = QStringLiteral("http://127.0.0.1:9/down");
    s.speedTestUploadURL = QStringLiteral("http://127.0.0.1:9/up");
    return s;
}

AppSettings usersOwnSettings(double interval)
{
    AppSettings s = loopbackOnlySettings();
    s.healthCheckInterval = interval;
    s.speedTestScheduleEnabled = true;
    s.playNotificationSounds = false;
    s.dataRetentionDays = 365;
    return s;
}

QByteArray settingsFileLine(const QByteArray &bytes)
{
    IniDocument file;
    file.setBytes(QStringLiteral("AppSettings"), bytes);
    return file.text().mid(file.text().indexOf('\n') + 1); // after "[General]"
}

} // namespace tesmar::test
