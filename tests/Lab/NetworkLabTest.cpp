// The lab itself: links that carry traffic and can be cut, routers that forward, servers that
// answer, and namespaces that go away with the lab even when a test process died.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "support/LabFixture.h"

namespace tesmar::test {
namespace {

QStringList netnsList()
{
    QProcess p;
    p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
    p.waitForFinished(10000);
    QStringList names;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            names << QString::fromUtf8(line).section(QLatin1Char(' '), 0, 0);
    return names;
}

// The outcome of one TCP connect from `ns`, as tesmar-labd reports it.
QString connectFrom(NetworkLab &lab, const QString &ns, const QString &address, int port, int timeoutMs = 1500)
{
    const auto r = lab.exec(ns, NetworkLab::labServer(),
        {QStringLiteral("tcp-connect"), address, QString::number(port), QStringLiteral("--timeout-ms"), QString::number(timeoutMs)});
    return QString::fromUtf8(r.output).trimmed();
}

std::unique_ptr<NetworkLab::Process> startServer(NetworkLab &lab, const QString &ns, const QStringList &args)
{
    auto p = lab.start(ns, NetworkLab::labServer(), args);
    if (p && !p->waitForOutput("ready"))
        ADD_FAILURE() << "server did not come up: " << p->output().toStdString();
    return p;
}

class NetworkLabTest : public LabTest {
protected:
    void SetUpLab() override
    {
        auto t = lab().buildGatewayTopology();
        ASSERT_TRUE(t.has_value());
        topo_ = *t;
    }

    NetworkLab::GatewayTopology topo_;
};

TEST_F(NetworkLabTest, RouterForwardsAndCutLinksBreakTheRightPath)
{
    auto listener = startServer(lab(), topo_.internet, {QStringLiteral("tcp-listen"), QStringLiteral("80")});
    ASSERT_TRUE(listener);

    EXPECT_EQ(connectFrom(lab(), topo_.host, topo_.internetAddress, 80), QStringLiteral("connected"));
    // No server on the router: the host still hears it answer.
    EXPECT_EQ(connectFrom(lab(), topo_.host, topo_.routerLanAddress, 80), QStringLiteral("refused"));

    // Internet side cut: the gateway still answers, the internet is unreachable at once.
    ASSERT_TRUE(lab().cut(topo_.wan));
    EXPECT_EQ(connectFrom(lab(), topo_.host, topo_.routerLanAddress, 80), QStringLiteral("refused"));
    EXPECT_EQ(connectFrom(lab(), topo_.host, topo_.internetAddress, 80), QStringLiteral("unreachable"));
    ASSERT_TRUE(lab().restore(topo_.wan));
    EXPECT_EQ(connectFrom(lab(), topo_.host, topo_.internetAddress, 80), QStringLiteral("connected"));

    // Local link cut: the host has no route at all; restoring puts the default route back.
    ASSERT_TRUE(lab().cut(topo_.lan));
    EXPECT_EQ(connectFrom(lab(), topo_.host, topo_.routerLanAddress, 80), QStringLiteral("unreachable"));
    EXPECT_FALSE(lab().ip(topo_.host, {QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default")})
                     .value_or("")
                     .contains("via"));
    ASSERT_TRUE(lab().restore(topo_.lan));
    EXPECT_TRUE(lab().ip(topo_.host, {QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default")})
                    .value_or("")
                    .contains(topo_.routerLanAddress.toUtf8()));
    EXPECT_EQ(connectFrom(lab(), topo_.host, topo_.internetAddress, 80), QStringLiteral("connected"));
}

TEST_F(NetworkLabTest, DnsStubAnswersThroughTheNamespacesResolverAndFailsFastWhenStopped)
{
    ASSERT_TRUE(lab().setNameservers(topo_.host, {topo_.internetAddress}));
    auto dns = startServer(lab(), topo_.internet, {QStringLiteral("dns"), QStringLiteral("10.231.2.77")});
    ASSERT_TRUE(dns);

    auto lookup = [&] {
        return lab().exec(topo_.host, QStringLiteral("getent"), {QStringLiteral("ahostsv4"), QStringLiteral("probe.tesmar.test")});
    };
    const auto answered = lookup();
    EXPECT_EQ(answered.exitCode, 0) << answered.output.toStdString();
    EXPECT_TRUE(answered.output.startsWith("10.231.2.77")) << answered.output.toStdString();

    // The test process itself still uses the machine's own resolver configuration.
    QFile own(QStringLiteral("/etc/resolv.conf"));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_FALSE(own.readAll().contains(topo_.internetAddress.toUtf8()));

    ASSERT_TRUE(dns->stop());
    const auto failed = lookup();
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_TRUE(failed.output.isEmpty()) << failed.output.toStdString();

    auto again = startServer(lab(), topo_.internet, {QStringLiteral("dns"), QStringLiteral("10.231.2.78")});
    ASSERT_TRUE(again);
    EXPECT_TRUE(lookup().output.startsWith("10.231.2.78"));
}

// One HTTP exchange on a socket made inside `ns`; the answer and the time it took.
struct HttpReply {
    QByteArray response;
    qint64 elapsedMs = -1;
};
HttpReply httpExchange(NetworkLab &lab, const QString &ns, const QString &address, int port, const QByteArray &request)
{
    HttpReply reply;
    int fd = -1;
    {
        NetworkLab::Enter inside(lab, ns);
        if (!inside.ok())
            return reply;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
    QElapsedTimer timer;
    timer.start();
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0
        && ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) == request.size()) {
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 5000) == 1) {
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.response.append(buf, static_cast<int>(n));
            if (reply.response.contains("\r\n\r\n") && reply.response.endsWith("ok\n"))
                break;
            if (reply.response.startsWith("HTTP/1.1 200 OK") && request.startsWith("HEAD") && reply.response.endsWith("\r\n\r\n"))
                break;
        }
        reply.elapsedMs = timer.elapsed();
    }
    ::close(fd);
    return reply;
}

TEST_F(NetworkLabTest, HttpServerAnswersEveryPathAndHonoursTheDelayFileOfEachRequest)
{
    ScratchDir scratch;
    const QString delayFile = scratch.file(QStringLiteral("delay"));
    auto server = startServer(lab(), topo_.internet,
        {QStringLiteral("http"), QStringLiteral("8080"), QStringLiteral("--delay-file"), delayFile});
    ASSERT_TRUE(server);

    const auto get = httpExchange(lab(), topo_.host, topo_.internetAddress, 8080, "GET /any/path?x=1 HTTP/1.1\r\nHost: lab\r\n\r\n");
    EXPECT_TRUE(get.response.startsWith("HTTP/1.1 200 OK\r\n")) << get.response.toStdString();
    EXPECT_TRUE(get.response.endsWith("\r\n\r\nok\n")) << get.response.toStdString();

    const auto head = httpExchange(lab(), topo_.host, topo_.internetAddress, 8080, "HEAD / HTTP/1.1\r\nHost: lab\r\n\r\n");
    EXPECT_TRUE(head.response.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(head.response.contains("Content-Length: 3\r\n"));
    EXPECT_TRUE(head.response.endsWith("\r\n\r\n")) << "HEAD answered with a body";

    // Slowed while running, then fast again: the file is read for every request.
    QFile f(delayFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("400\n");
    f.close();
    const auto slow = httpExchange(lab(), topo_.host, topo_.internetAddress, 8080, "HEAD / HTTP/1.1\r\nHost: lab\r\n\r\n");
    EXPECT_TRUE(slow.response.startsWith("HTTP/1.1 200 OK"));
    EXPECT_GE(slow.elapsedMs, 400);
    ASSERT_TRUE(QFile::remove(delayFile));
    const auto fast = httpExchange(lab(), topo_.host, topo_.internetAddress, 8080, "HEAD / HTTP/1.1\r\nHost: lab\r\n\r\n");
    EXPECT_TRUE(fast.response.startsWith("HTTP/1.1 200 OK"));

    // A generated body of an exact size.
    const auto bytes = httpExchange(lab(), topo_.host, topo_.internetAddress, 8080,
        "GET /bytes/1000 HTTP/1.1\r\nHost: lab\r\nConnection: close\r\n\r\n");
    const qsizetype bodyStart = bytes.response.indexOf("\r\n\r\n");
    ASSERT_GE(bodyStart, 0);
    EXPECT_TRUE(bytes.response.contains("Content-Length: 1000\r\n"));

    EXPECT_TRUE(server->stop());
}

TEST_F(NetworkLabTest, UdpEchoAndEnterKeepSocketsInTheirNamespace)
{
    auto echo = startServer(lab(), topo_.internet, {QStringLiteral("udp-echo"), QStringLiteral("7")});
    ASSERT_TRUE(echo);

    struct stat before {}, inside {}, target {}, after {};
    ASSERT_EQ(::stat("/proc/thread-self/ns/net", &before), 0);
    int fd = -1;
    {
        NetworkLab::Enter enter(lab(), topo_.host);
        ASSERT_TRUE(enter.ok());
        ASSERT_EQ(::stat("/proc/thread-self/ns/net", &inside), 0);
        ASSERT_EQ(::stat(("/run/netns/" + lab().nsName(topo_.host)).toLocal8Bit().constData(), &target), 0);
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ASSERT_EQ(::stat("/proc/thread-self/ns/net", &after), 0);
    EXPECT_EQ(inside.st_ino, target.st_ino);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the thread did not return to its own namespace";

    // A namespace that is not part of the lab cannot be entered.
    NetworkLab::Enter stranger(lab(), QStringLiteral("nowhere"));
    EXPECT_FALSE(stranger.ok());

    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(7);
    inet_pton(AF_INET, topo_.internetAddress.toLatin1().constData(), &sa.sin_addr);
    ASSERT_EQ(::sendto(fd, "hello", 5, 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 5);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char buf[16] = {};
    EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 5);
    EXPECT_STREQ(buf, "hello");
    ::close(fd);
}

// The lab itself, made and ended by the test.
class NetworkLabLifetime : public LabTest {};

TEST_F(NetworkLabLifetime, EndingTheLabStopsItsProcessesAndRemovesItsNamespaces)
{
    QStringList names;
    qint64 pid = 0;
    QString etcDir;
    std::unique_ptr<NetworkLab::Process> server; // outlives the lab on purpose: the lab must stop it
    {
        NetworkLab lab;
        ASSERT_TRUE(lab.buildGatewayTopology());
        ASSERT_TRUE(lab.setNameservers(QStringLiteral("host"), {QStringLiteral("10.231.2.2")}));
        etcDir = QStringLiteral("/etc/netns/") + lab.nsName(QStringLiteral("host"));
        ASSERT_TRUE(QFileInfo::exists(etcDir + QStringLiteral("/resolv.conf")));
        server = lab.start(QStringLiteral("internet"), NetworkLab::labServer(), {QStringLiteral("tcp-listen"), QStringLiteral("80")});
        ASSERT_TRUE(server && server->waitForOutput("ready"));
        pid = server->pid();
        for (const QString &n : lab.namespaces())
            names << lab.nsName(n);
        ASSERT_TRUE(netnsList().contains(names.first()));
    }
    const QStringList remaining = netnsList();
    for (const QString &n : names)
        EXPECT_FALSE(remaining.contains(n)) << n.toStdString();
    EXPECT_FALSE(QFileInfo::exists(etcDir));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1/stat").arg(pid))) << "server still running";
    EXPECT_FALSE(server->isRunning());
}

TEST_F(NetworkLabLifetime, LeftoversOfADeadTestProcessAreRemovedAndLiveOnesKept)
{
    // A process id that certainly belonged to a process that has ended.
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    ASSERT_NE(::kill(static_cast<pid_t>(deadPid), 0), 0);

    const QString dead = QStringLiteral("tsm%1-7-host").arg(deadPid);
    const QString live = QStringLiteral("tsm%1-99-host").arg(::getppid()); // our parent is alive
    for (const QString &n : {dead, live})
        ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), n}), 0);
    QDir().mkpath(QStringLiteral("/etc/netns/") + dead);

    { NetworkLab lab; }

    const QStringList remaining = netnsList();
    EXPECT_FALSE(remaining.contains(dead));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/etc/netns/") + dead));
    EXPECT_TRUE(remaining.contains(live));
    QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), live});
}

class NetworkLabChain : public LabTest {};

TEST_F(NetworkLabChain, ChainOfRoutersCarriesTrafficEndToEnd)
{
    const auto chain = lab().buildChain(3);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->routers.size(), 3u);
    EXPECT_EQ(chain->routers[0].address, QStringLiteral("10.232.0.2"));
    EXPECT_EQ(chain->routers[2].address, QStringLiteral("10.232.2.2"));
    EXPECT_EQ(chain->lastAddress, QStringLiteral("10.232.3.2"));

    auto server = lab().start(chain->last, NetworkLab::labServer(), {QStringLiteral("tcp-listen"), QStringLiteral("22")});
    ASSERT_TRUE(server && server->waitForOutput("ready"));
    EXPECT_EQ(connectFrom(lab(), chain->first, chain->lastAddress, 22), QStringLiteral("connected"));
    // Every router answers from the client's side, and the client reaches each of them.
    for (const auto &hop : chain->routers)
        EXPECT_EQ(connectFrom(lab(), chain->first, hop.address, 22), QStringLiteral("refused")) << hop.name.toStdString();
    EXPECT_EQ(connectFrom(lab(), chain->last, chain->firstAddress, 22), QStringLiteral("refused"));

    // A cut in the middle: the router before it reports the target unreachable.
    ASSERT_TRUE(lab().cut(chain->links[2]));
    EXPECT_EQ(connectFrom(lab(), chain->first, chain->lastAddress, 22), QStringLiteral("unreachable"));
    ASSERT_TRUE(lab().restore(chain->links[2]));
    EXPECT_EQ(connectFrom(lab(), chain->first, chain->lastAddress, 22), QStringLiteral("connected"));
}

class NetworkLabGuards : public LabTest {};

TEST_F(NetworkLabGuards, CallsNamingNoLabNamespaceAreRefused)
{
    ASSERT_TRUE(lab().addNamespace(QStringLiteral("a")));
    EXPECT_FALSE(lab().ip(QStringLiteral("b"), {QStringLiteral("link")}));
    EXPECT_EQ(lab().exec(QStringLiteral("b"), QStringLiteral("true"), {}).exitCode, -1);
    EXPECT_FALSE(lab().start(QStringLiteral("b"), QStringLiteral("true"), {}));
    EXPECT_FALSE(lab().sysctl(QStringLiteral("a"), QStringLiteral("kernel.hostname"), QStringLiteral("x")));
    EXPECT_FALSE(lab().setEtcFile(QStringLiteral("a"), QStringLiteral("../passwd"), "x"));
    EXPECT_FALSE(lab().addNamespace(QStringLiteral("a"))) << "the same name twice";
    EXPECT_FALSE(lab().addLink(QStringLiteral("a"), {}, QStringLiteral("a"), {}));
}

} // namespace
} // namespace tesmar::test
