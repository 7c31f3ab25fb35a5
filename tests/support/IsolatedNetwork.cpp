#include "support/IsolatedNetwork.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tesmar::test {

namespace {

constexpr const char *childVariable = "TESMAR_ISOLATED_TEST_CHILD";

bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags |= IFF_UP;
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return ok;
}

QByteArray namespaceLink(const char *path)
{
    char target[256] = {};
    const ssize_t length = ::readlink(path, target, sizeof target - 1);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

// Only interface of a fresh network namespace: the loopback.
bool onlyLoopbackExists()
{
    struct if_nameindex *names = ::if_nameindex();
    if (!names)
        return false;
    bool onlyLoopback = true;
    for (struct if_nameindex *entry = names; entry->if_index != 0; ++entry) {
        if (std::strcmp(entry->if_name, "lo") != 0)
            onlyLoopback = false;
    }
    ::if_freenameindex(names);
    return onlyLoopback;
}

bool prepareChild()
{
    if (!qEnvironmentVariableIsSet(childVariable))
        return false;
    // Never touch mounts or links outside namespaces of our own: the mount namespace must differ
    // from init's and the network namespace must be empty.
    const QByteArray ownMounts = namespaceLink("/proc/self/ns/mnt");
    if (ownMounts.isEmpty() || ownMounts == namespaceLink("/proc/1/ns/mnt") || !onlyLoopbackExists())
        return false;
    // A private /sys for this mount namespace: /sys/class/net then lists this namespace's links.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return false;
    return bringLoopbackUp();
}

} // namespace

bool runInEmptyNetworkNamespace(const std::function<void()> &body)
{
    bool entered = false;
    std::thread worker([&] {
        if (::unshare(CLONE_NEWNET) != 0)
            return;
        entered = true;
        body();
    });
    worker.join();
    return entered;
}

bool resolverStaysInNamespace()
{
    for (const char *socketPath : {"/var/run/nscd/socket", "/run/nscd/socket"}) {
        if (QFileInfo::exists(QString::fromLatin1(socketPath)))
            return false;
    }
    QFile nsswitch(QStringLiteral("/etc/nsswitch.conf"));
    if (!nsswitch.open(QIODevice::ReadOnly))
        return false; // glibc's built-in default includes nothing else, but be strict
    bool sawHosts = false;
    for (const QByteArray &rawLine : nsswitch.readAll().split('\n')) {
        const qsizetype comment = rawLine.indexOf('#');
        const QByteArray line = (comment >= 0 ? rawLine.left(comment) : rawLine).simplified();
        if (!line.startsWith("hosts:"))
            continue;
        sawHosts = true;
        for (const QByteArray &source : line.mid(6).simplified().split(' ')) {
            if (source.isEmpty() || source.startsWith('['))
                continue;
            if (source != "files" && source != "dns" && source != "myhostname")
                return false;
        }
    }
    return sawHosts;
}

bool isolatedChild()
{
    static const bool prepared = prepareChild();
    return prepared;
}

QString currentTestFullName()
{
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return {};
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
}

int runCommand(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    process.waitForFinished(30000);
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool ip(const QString &arguments)
{
    QByteArray output;
    const int status = runCommand(QStringLiteral("ip"), arguments.split(QLatin1Char(' ')), &output);
    EXPECT_EQ(status, 0) << "ip " << arguments.toStdString() << ": " << output.toStdString();
    return status == 0;
}

IsolatedRun runTestIsolated(const QString &testFullName)
{
    IsolatedRun run;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || runCommand(unshare, {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
        return run;
    run.available = true;

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(unshare, {QStringLiteral("--net"), QStringLiteral("--mount"), QCoreApplication::applicationFilePath(),
                               QStringLiteral("--gtest_filter=") + testFullName});
    if (!process.waitForStarted(5000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        run.output = process.readAll();
        return run;
    }
    run.output = process.readAll();
    run.passed = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.skipped = run.output.contains("[  SKIPPED ]");
    return run;
}

} // namespace tesmar::test
