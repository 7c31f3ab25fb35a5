#include "support/NetworkLab.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

namespace tesmar::test {

namespace {

const QString etcNetns = QStringLiteral("/etc/netns");
const QString runNetns = QStringLiteral("/run/netns");

QString ipProgram()
{
    static const QString path = [] {
        QString found = QStandardPaths::findExecutable(QStringLiteral("ip"));
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(QStringLiteral("ip"),
                {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
        return found;
    }();
    return path;
}

void log(const QString &line) { QTextStream(stdout) << "[NetworkLab] " << line << Qt::endl; }

// Runs a program to its end; merged output into `out`. False on a non-zero exit, crash or time-out.
bool runProgram(const QString &program, const QStringList &args, QByteArray *out, int timeoutMs, bool quiet = false)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    bool ok = p.waitForStarted(timeoutMs);
    if (ok && !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        ok = false;
    }
    const QByteArray output = p.readAll();
    if (out)
        *out = output;
    ok = ok && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && !quiet)
        log(QStringLiteral("failed: %1 %2: %3").arg(program, args.join(QLatin1Char(' ')), QString::fromUtf8(output).trimmed()));
    return ok;
}

bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

QString shortIfName(const QString &name)
{
    // IFNAMSIZ is 16 including the terminating zero.
    return name.left(15);
}

std::atomic<int> labCounter{0};

} // namespace

// --- Process ---------------------------------------------------------------------------------

NetworkLab::Process::Process(NetworkLab *lab, std::unique_ptr<QProcess> process, QString logFile)
    : lab_(lab), process_(std::move(process)), logFile_(std::move(logFile))
{
    lab_->processes_.push_back(this);
}

NetworkLab::Process::~Process()
{
    stop();
    if (lab_)
        std::erase(lab_->processes_, this);
}

qint64 NetworkLab::Process::pid() const { return process_->processId(); }

bool NetworkLab::Process::isRunning()
{
    if (process_->state() == QProcess::NotRunning)
        return false;
    // Collects the exit status if it just ended.
    process_->waitForFinished(0);
    return process_->state() != QProcess::NotRunning;
}

QByteArray NetworkLab::Process::output() const
{
    QFile f(logFile_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool NetworkLab::Process::waitForOutput(const QByteArray &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (output().contains(text))
            return true;
        if (!isRunning())
            return output().contains(text);
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

std::optional<QString> NetworkLab::Process::ending()
{
    if (isRunning())
        return std::nullopt;
    // (On a crash, QProcess keeps the signal that ended it as the exit code.)
    return process_->exitStatus() == QProcess::NormalExit ? QStringLiteral("exit code %1").arg(process_->exitCode())
                                                          : QStringLiteral("killed by signal %1").arg(process_->exitCode());
}

bool NetworkLab::Process::stop(int graceMs)
{
    if (process_->state() == QProcess::NotRunning)
        return true;
    process_->terminate();
    if (process_->waitForFinished(graceMs))
        return true;
    log(QStringLiteral("process %1 ignored SIGTERM; killing it").arg(process_->program()));
    process_->kill();
    process_->waitForFinished(5000);
    return false;
}

std::optional<int> NetworkLab::Process::waitForExit(int timeoutMs)
{
    if (process_->state() != QProcess::NotRunning && !process_->waitForFinished(timeoutMs))
        return std::nullopt;
    if (process_->exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_->exitCode();
}

// --- NetworkLab ------------------------------------------------------------------------------

NetworkLab::NetworkLab()
    : prefix_(QStringLiteral("tsm%1-%2-").arg(::getpid()).arg(++labCounter))
    , logs_(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tesmar-lab-XXXXXX")))
{
    removeLeftovers();
}

NetworkLab::~NetworkLab()
{
    // Processes first: a namespace with processes in it outlives its name.
    for (Process *p : std::vector<Process *>(processes_)) {
        p->stop(2000);
        p->lab_ = nullptr;
    }
    processes_.clear();
    for (const QString &name : namespaces_)
        removeNamespace(nsName(name));
}

bool NetworkLab::available(QString *why)
{
    static std::once_flag once;
    static bool ok = false;
    static QString reason;
    std::call_once(once, [] {
        if (ipProgram().isEmpty()) {
            reason = QStringLiteral("the ip program (iproute2) is not installed");
            return;
        }
        if (::geteuid() != 0) {
            reason = QStringLiteral("not running as root");
            return;
        }
        const QString probe = QStringLiteral("tsm%1-probe").arg(::getpid());
        QByteArray out;
        if (!runProgram(ipProgram(), {QStringLiteral("netns"), QStringLiteral("add"), probe}, &out, 10000, true)) {
            reason = QStringLiteral("cannot create a network namespace: ") + QString::fromUtf8(out).trimmed();
            return;
        }
        runProgram(ipProgram(), {QStringLiteral("netns"), QStringLiteral("del"), probe}, nullptr, 10000, true);
        ok = true;
    });
    if (why)
        *why = reason;
    return ok;
}

void NetworkLab::removeNamespace(const QString &fullName)
{
    // Whatever still runs inside (started by a lab of this or a dead test process) ends first.
    QByteArray pids;
    if (runProgram(ipProgram(), {QStringLiteral("netns"), QStringLiteral("pids"), fullName}, &pids, 10000, true)) {
        for (const QByteArray &line : pids.split('\n')) {
            bool isNumber = false;
            const int pid = line.trimmed().toInt(&isNumber);
            if (isNumber && pid > 1 && pid != ::getpid())
                ::kill(pid, SIGKILL);
        }
    }
    if (QFileInfo::exists(runNetns + QLatin1Char('/') + fullName))
        runProgram(ipProgram(), {QStringLiteral("netns"), QStringLiteral("del"), fullName}, nullptr, 10000);
    // /etc/netns itself stays: another lab may be writing into it at this moment.
    QDir(etcNetns + QLatin1Char('/') + fullName).removeRecursively();
}

void NetworkLab::removeLeftovers()
{
    if (ipProgram().isEmpty())
        return;
    static const QRegularExpression ours(QStringLiteral("^tsm(\\d+)-"));
    QStringList names;
    QByteArray list;
    if (runProgram(ipProgram(), {QStringLiteral("netns"), QStringLiteral("list")}, &list, 10000, true)) {
        for (const QByteArray &line : list.split('\n')) {
            const QString name = QString::fromUtf8(line).section(QLatin1Char(' '), 0, 0).trimmed();
            if (!name.isEmpty())
                names << name;
        }
    }
    for (const QString &entry : QDir(etcNetns).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!names.contains(entry))
            names << entry;
    for (const QString &name : names) {
        const auto match = ours.match(name);
        if (!match.hasMatch())
            continue;
        bool isNumber = false;
        const pid_t pid = static_cast<pid_t>(match.captured(1).toLongLong(&isNumber));
        if (!isNumber || pid == ::getpid() || processAlive(pid))
            continue;
        log(QStringLiteral("removing %1, left by test process %2").arg(name).arg(pid));
        removeNamespace(name);
    }
}

bool NetworkLab::run(const QString &program, const QStringList &args, QByteArray *out, int timeoutMs)
{
    return runProgram(program, args, out, timeoutMs);
}

std::optional<QByteArray> NetworkLab::ip(const QString &ns, const QStringList &args, int timeoutMs)
{
    if (!namespaces_.contains(ns)) {
        log(QStringLiteral("refusing ip %1 outside the lab (namespace \"%2\")").arg(args.join(QLatin1Char(' ')), ns));
        return std::nullopt;
    }
    QByteArray out;
    if (!run(ipProgram(), QStringList{QStringLiteral("-n"), nsName(ns)} + args, &out, timeoutMs))
        return std::nullopt;
    return out;
}

bool NetworkLab::addNamespace(const QString &name)
{
    if (name.isEmpty() || namespaces_.contains(name))
        return false;
    if (!run(ipProgram(), {QStringLiteral("netns"), QStringLiteral("add"), nsName(name)}, nullptr, 10000))
        return false;
    namespaces_ << name;
    return ip(name, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}).has_value();
}

std::optional<NetworkLab::Link> NetworkLab::addLink(const QString &a, const QString &addressA, const QString &b,
    const QString &addressB, const QString &ifA, const QString &ifB)
{
    if (a == b || !namespaces_.contains(a) || !namespaces_.contains(b)) {
        log(QStringLiteral("cannot link \"%1\" and \"%2\"").arg(a, b));
        return std::nullopt;
    }
    Link link{a, shortIfName(ifA.isEmpty() ? QStringLiteral("to-") + b : ifA), addressA,
        b, shortIfName(ifB.isEmpty() ? QStringLiteral("to-") + a : ifB), addressB};
    // Made inside `a` with its peer placed straight into `b`: no name ever appears in the test
    // process's own namespace.
    if (!ip(a, {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("name"), link.ifA, QStringLiteral("type"),
            QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), link.ifB, QStringLiteral("netns"), nsName(b)}))
        return std::nullopt;
    const auto configure = [this](const QString &ns, const QString &ifName, const QString &address) {
        if (!address.isEmpty()
            && !ip(ns, {QStringLiteral("addr"), QStringLiteral("add"), address, QStringLiteral("dev"), ifName}))
            return false;
        return ip(ns, {QStringLiteral("link"), QStringLiteral("set"), ifName, QStringLiteral("up")}).has_value();
    };
    if (!configure(a, link.ifA, link.addressA) || !configure(b, link.ifB, link.addressB))
        return std::nullopt;
    links_.push_back(link);
    return link;
}

bool NetworkLab::setInterfaceUp(const QString &ns, const QString &ifName, bool up)
{
    return ip(ns, {QStringLiteral("link"), QStringLiteral("set"), ifName, up ? QStringLiteral("up") : QStringLiteral("down")})
        .has_value();
}

bool NetworkLab::cut(const Link &link)
{
    const bool a = setInterfaceUp(link.a, link.ifA, false);
    const bool b = setInterfaceUp(link.b, link.ifB, false);
    return a && b;
}

bool NetworkLab::restore(const Link &link)
{
    if (!setInterfaceUp(link.a, link.ifA, true) || !setInterfaceUp(link.b, link.ifB, true))
        return false;
    for (const auto &[ns, ifName, address] :
        {std::tuple{link.a, link.ifA, link.addressA}, std::tuple{link.b, link.ifB, link.addressB}}) {
        if (address.contains(QLatin1Char(':'))
            && !ip(ns, {QStringLiteral("addr"), QStringLiteral("replace"), address, QStringLiteral("dev"), ifName}))
            return false;
    }
    const bool a = applyRoutes(link.a, link.ifA, link.addressA);
    const bool b = applyRoutes(link.b, link.ifB, link.addressB);
    return a && b;
}

bool NetworkLab::applyRoutes(const QString &ns, const QString &ifName, const QString &address)
{
    // The routes that went with the interface: those bound to it by name or whose next hop lies in
    // its subnet. Routes over other links were never touched.
    const auto subnet = QHostAddress::parseSubnet(address);
    bool ok = true;
    for (const Route &r : routes_) {
        if (r.ns != ns)
            continue;
        const bool throughIt = r.dev == ifName
            || (r.dev.isEmpty() && !address.isEmpty() && QHostAddress(r.via).isInSubnet(subnet));
        if (throughIt)
            ok = ip(ns, QStringList{QStringLiteral("route"), QStringLiteral("replace")} + r.args).has_value() && ok;
    }
    return ok;
}

bool NetworkLab::addRoute(const QString &ns, const QString &destination, const QString &via, const QString &dev)
{
    Route r{ns, via, dev, {destination}};
    if (!via.isEmpty())
        r.args << QStringLiteral("via") << via;
    if (!dev.isEmpty())
        r.args << QStringLiteral("dev") << dev;
    if (!ip(ns, QStringList{QStringLiteral("route"), QStringLiteral("replace")} + r.args))
        return false;
    routes_.push_back(r);
    return true;
}

bool NetworkLab::setDefaultRoute(const QString &ns, const QString &via, const QString &dev)
{
    return addRoute(ns, QStringLiteral("default"), via, dev);
}

bool NetworkLab::sysctl(const QString &ns, const QString &key, const QString &value)
{
    static const QRegularExpression safeKey(QStringLiteral("^net\\.[A-Za-z0-9_.-]+$"));
    if (!safeKey.match(key).hasMatch()) {
        log(QStringLiteral("refusing sysctl %1: only per-namespace net.* keys").arg(key));
        return false;
    }
    const Result r = exec(ns, QStringLiteral("sysctl"), {QStringLiteral("-q"), QStringLiteral("-w"), key + QLatin1Char('=') + value});
    return r.exitCode == 0;
}

bool NetworkLab::enableForwarding(const QString &ns)
{
    return sysctl(ns, QStringLiteral("net.ipv4.ip_forward"), QStringLiteral("1"));
}

bool NetworkLab::enableIPv6Forwarding(const QString &ns)
{
    return sysctl(ns, QStringLiteral("net.ipv6.conf.all.forwarding"), QStringLiteral("1"));
}

bool NetworkLab::waitForIPv6(const QString &ns, bool announcedRouter, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The route first, the addresses after it in one reading: an address formed from the
        // router's advert is added (tentative) after the route, and ready is what one look saw.
        bool ready = true;
        if (announcedRouter) {
            const auto route = ip(ns, {QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("show"),
                QStringLiteral("default")});
            ready = route && !route->trimmed().isEmpty();
        }
        const auto addresses = ip(ns, {QStringLiteral("-6"), QStringLiteral("-o"), QStringLiteral("address"), QStringLiteral("show")});
        ready = ready && addresses && !addresses->contains("tentative")
            && (!announcedRouter || addresses->contains("scope global"));
        if (ready)
            return true;
        if (deadline.hasExpired()) {
            log(QStringLiteral("%1: IPv6 not ready within %2 ms").arg(ns).arg(timeoutMs));
            return false;
        }
        QThread::msleep(50);
    }
}

namespace {

// The family option `ip rule` needs for an IPv6 destination ("-6"), none for IPv4.
QStringList ruleFamily(const QString &destination)
{
    return destination.contains(QLatin1Char(':')) ? QStringList{QStringLiteral("-6")} : QStringList{};
}

} // namespace

bool NetworkLab::blackHole(const QString &ns, const QString &destination)
{
    // A policy rule after the local table: the namespace's own addresses are still delivered,
    // everything else bound there is dropped without a word.
    return ip(ns, ruleFamily(destination) + QStringList{QStringLiteral("rule"), QStringLiteral("add"),
                      QStringLiteral("pref"), QStringLiteral("5"), QStringLiteral("to"), destination,
                      QStringLiteral("blackhole")})
        .has_value();
}

bool NetworkLab::clearBlackHole(const QString &ns, const QString &destination)
{
    return ip(ns, ruleFamily(destination) + QStringList{QStringLiteral("rule"), QStringLiteral("del"),
                      QStringLiteral("pref"), QStringLiteral("5"), QStringLiteral("to"), destination,
                      QStringLiteral("blackhole")})
        .has_value();
}

bool NetworkLab::ignoreConnectionsToItself(const QString &ns)
{
    const std::optional<QByteArray> shown
        = ip(ns, {QStringLiteral("-4"), QStringLiteral("-o"), QStringLiteral("address"), QStringLiteral("show")});
    if (!shown)
        return false;
    QStringList own;
    for (const QByteArray &line : shown->split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        const qsizetype at = words.indexOf("inet");
        if (at < 0 || at + 1 >= words.size())
            continue;
        const QString address = QString::fromLatin1(words[at + 1].split('/').front());
        if (!address.startsWith(QLatin1String("127.")))
            own << address;
    }
    if (own.isEmpty()) {
        log(QStringLiteral("%1 has no address of its own to ignore connections to").arg(ns));
        return false;
    }
    // Delivery to these addresses looks up the rules with the packet's protocol (ARP without one),
    // so a rule for TCP to them, checked before the local table, drops only connections.
    for (const QString &address : own) {
        if (!ip(ns, {QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("pref"), QStringLiteral("1"),
                QStringLiteral("to"), address + QStringLiteral("/32"), QStringLiteral("ipproto"), QStringLiteral("tcp"),
                QStringLiteral("blackhole")}))
            return false;
    }
    return ip(ns, {QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("pref"), QStringLiteral("2"),
               QStringLiteral("lookup"), QStringLiteral("local")})
        && ip(ns, {QStringLiteral("rule"), QStringLiteral("del"), QStringLiteral("pref"), QStringLiteral("0"),
               QStringLiteral("lookup"), QStringLiteral("local")});
}

bool NetworkLab::ignoreAddressResolution(const QString &ns, const QString &ifName)
{
    // 8: no reply for any local address on this interface.
    return sysctl(ns, QStringLiteral("net.ipv4.conf.%1.arp_ignore").arg(ifName), QStringLiteral("8"));
}

bool NetworkLab::setEtcFile(const QString &ns, const QString &name, const QByteArray &content)
{
    if (!namespaces_.contains(ns) || name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return false;
    const QString dir = etcNetns + QLatin1Char('/') + nsName(ns);
    if (!QDir().mkpath(dir))
        return false;
    QFile f(dir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) {
        log(QStringLiteral("cannot write %1").arg(f.fileName()));
        return false;
    }
    return true;
}

bool NetworkLab::setNameservers(const QString &ns, const QStringList &servers)
{
    QByteArray resolv;
    for (const QString &s : servers)
        resolv += "nameserver " + s.toUtf8() + '\n';

    // The system's own switch file with host lookups going to files and DNS only (no mDNS, no
    // caching daemon), so the lab's server is the one asked.
    QByteArray nsswitch;
    QFile system(QStringLiteral("/etc/nsswitch.conf"));
    if (system.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : system.readAll().split('\n')) {
            if (line.trimmed().startsWith("hosts:"))
                continue;
            nsswitch += line + '\n';
        }
    }
    nsswitch += "hosts: files dns\n";
    return setEtcFile(ns, QStringLiteral("resolv.conf"), resolv)
        && (!QFileInfo::exists(QStringLiteral("/etc/nsswitch.conf")) || setEtcFile(ns, QStringLiteral("nsswitch.conf"), nsswitch));
}

NetworkLab::Result NetworkLab::exec(const QString &ns, const QString &program, const QStringList &args, int timeoutMs,
    const QProcessEnvironment &environment)
{
    Result result;
    if (!namespaces_.contains(ns)) {
        log(QStringLiteral("refusing to run %1 outside the lab (namespace \"%2\")").arg(program, ns));
        return result;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(environment);
    p.start(ipProgram(), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), nsName(ns), program} + args);
    if (!p.waitForStarted(timeoutMs))
        return result;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        result.output = p.readAll();
        return result;
    }
    result.output = p.readAll();
    if (p.exitStatus() == QProcess::NormalExit)
        result.exitCode = p.exitCode();
    return result;
}

std::unique_ptr<NetworkLab::Process> NetworkLab::start(const QString &ns, const QString &program,
    const QStringList &args, const QProcessEnvironment &environment)
{
    if (!namespaces_.contains(ns)) {
        log(QStringLiteral("refusing to start %1 outside the lab (namespace \"%2\")").arg(program, ns));
        return nullptr;
    }
    const QString logFile = logs_->filePath(
        QStringLiteral("%1-%2-%3.log").arg(++processCount_).arg(ns, QFileInfo(program).fileName()));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(logFile);
    process->setStandardInputFile(QProcess::nullDevice());
    // `ip netns exec` replaces itself with the program, so the process id is the program's.
    process->start(ipProgram(), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), nsName(ns), program} + args);
    if (!process->waitForStarted(10000)) {
        log(QStringLiteral("cannot start %1 in %2: %3").arg(program, ns, process->errorString()));
        return nullptr;
    }
    return std::unique_ptr<Process>(new Process(this, std::move(process), logFile));
}

// --- Enter -----------------------------------------------------------------------------------

NetworkLab::Enter::Enter(const NetworkLab &lab, const QString &ns)
{
    if (!lab.namespaces_.contains(ns))
        return;
    previous_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray path = (runNetns + QLatin1Char('/') + lab.nsName(ns)).toLocal8Bit();
    const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (previous_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0)
        ok_ = true;
    if (target >= 0)
        ::close(target);
    if (!ok_)
        log(QStringLiteral("cannot enter %1").arg(lab.nsName(ns)));
}

NetworkLab::Enter::~Enter()
{
    if (previous_ < 0)
        return;
    if (ok_ && ::setns(previous_, CLONE_NEWNET) != 0) {
        // Leaving the thread in a test namespace would send its later traffic to the wrong place.
        log(QStringLiteral("cannot return to the original network namespace"));
        std::abort();
    }
    ::close(previous_);
}

// --- Topologies ------------------------------------------------------------------------------

std::optional<NetworkLab::GatewayTopology> NetworkLab::buildGatewayTopology()
{
    GatewayTopology t;
    if (!addNamespace(t.host) || !addNamespace(t.router) || !addNamespace(t.internet))
        return std::nullopt;
    auto lan = addLink(t.host, t.hostAddress + QStringLiteral("/24"), t.router, t.routerLanAddress + QStringLiteral("/24"));
    auto wan = addLink(t.router, t.routerWanAddress + QStringLiteral("/24"), t.internet, t.internetAddress + QStringLiteral("/24"));
    if (!lan || !wan)
        return std::nullopt;
    t.lan = *lan;
    t.wan = *wan;
    if (!enableForwarding(t.router) || !setDefaultRoute(t.host, t.routerLanAddress)
        || !setDefaultRoute(t.internet, t.routerWanAddress))
        return std::nullopt;
    return t;
}

std::optional<NetworkLab::IPv6Topology> NetworkLab::buildIPv6OnlyTopology()
{
    IPv6Topology t;
    if (!addNamespace(t.host) || !addNamespace(t.router) || !addNamespace(t.internet))
        return std::nullopt;
    auto lan = addLink(t.host, QString(), t.router, QString());
    auto wan = addLink(t.router, t.routerWanAddress + QStringLiteral("/64"), t.internet, t.internetAddress + QStringLiteral("/64"));
    if (!lan || !wan)
        return std::nullopt;
    t.lan = *lan;
    t.wan = *wan;
    // The router's link-local address on the host's link is fe80::1 alone, as routers are often set
    // up: no address made from its hardware address beside it.
    const QString routerLan = t.lan.ifB;
    if (!ip(t.router, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), routerLan,
            QStringLiteral("addrgenmode"), QStringLiteral("none")})
        || !ip(t.router, {QStringLiteral("-6"), QStringLiteral("address"), QStringLiteral("flush"), QStringLiteral("dev"),
            routerLan, QStringLiteral("scope"), QStringLiteral("link")})
        || !ip(t.router, {QStringLiteral("address"), QStringLiteral("add"), t.routerLinkLocal + QStringLiteral("/64"),
            QStringLiteral("dev"), routerLan}))
        return std::nullopt;
    t.lan.addressB = t.routerLinkLocal + QStringLiteral("/64");
    if (!enableIPv6Forwarding(t.router) || !addRoute(t.router, t.lanPrefix, QString(), routerLan)
        || !setDefaultRoute(t.internet, t.routerWanAddress))
        return std::nullopt;
    return t;
}

std::optional<NetworkLab::ChainTopology> NetworkLab::buildChain(int routerCount)
{
    if (routerCount < 1 || routerCount > 30)
        return std::nullopt;
    ChainTopology t;
    QStringList nodes{t.first};
    for (int i = 1; i <= routerCount; ++i)
        nodes << QStringLiteral("r%1").arg(i);
    nodes << t.last;
    for (const QString &n : nodes)
        if (!addNamespace(n))
            return std::nullopt;
    const auto address = [](int link, int side) { return QStringLiteral("10.232.%1.%2").arg(link).arg(side); };
    // Link i joins node i (address .1) and node i+1 (address .2).
    for (int i = 0; i + 1 < nodes.size(); ++i) {
        auto link = addLink(nodes[i], address(i, 1) + QStringLiteral("/24"), nodes[i + 1], address(i, 2) + QStringLiteral("/24"),
            QStringLiteral("next"), QStringLiteral("prev"));
        if (!link)
            return std::nullopt;
        t.links.push_back(*link);
    }
    const int lastLink = static_cast<int>(nodes.size()) - 2;
    t.firstAddress = address(0, 1);
    t.lastAddress = address(lastLink, 2);
    if (!setDefaultRoute(t.first, address(0, 2)) || !setDefaultRoute(t.last, address(lastLink, 1)))
        return std::nullopt;
    for (int k = 1; k <= routerCount; ++k) {
        const QString &name = nodes[k];
        if (!enableForwarding(name))
            return std::nullopt;
        // Towards the target by default; the subnets behind back towards the client.
        if (!setDefaultRoute(name, address(k, 2)))
            return std::nullopt;
        for (int j = 0; j <= k - 2; ++j)
            if (!addRoute(name, QStringLiteral("10.232.%1.0/24").arg(j), address(k - 1, 1)))
                return std::nullopt;
        t.routers.push_back({name, address(k - 1, 2)});
    }
    return t;
}

bool NetworkLab::addSwitch(const QString &name)
{
    if (!addNamespace(name))
        return false;
    return ip(name, {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("br0"), QStringLiteral("type"),
               QStringLiteral("bridge"), QStringLiteral("stp_state"), QStringLiteral("0"), QStringLiteral("forward_delay"),
               QStringLiteral("0")})
        && ip(name, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("br0"), QStringLiteral("up")});
}

std::optional<NetworkLab::Link> NetworkLab::plugIntoSwitch(const QString &switchName, const QString &host,
    const QString &address, const QString &ifName)
{
    if (!namespaces_.contains(switchName) || (!namespaces_.contains(host) && !addNamespace(host)))
        return std::nullopt;
    // Switch ports are numbered so that long host names never collide when cut to 15 characters.
    const QString port = QStringLiteral("sw%1").arg(++switchPortCount_);
    std::optional<Link> link = addLink(switchName, QString(), host, address, port, ifName);
    if (!link)
        return std::nullopt;
    if (!ip(switchName, {QStringLiteral("link"), QStringLiteral("set"), port, QStringLiteral("master"), QStringLiteral("br0")}))
        return std::nullopt;
    return link;
}

bool NetworkLab::answerOnlyArp(const QString &ns, const QString &ifName)
{
    // Address resolution looks up the local table without a transport protocol, so it still finds
    // the address; packets of these protocols arriving on the interface hit a blackhole first.
    for (const char *protocol : {"tcp", "udp", "icmp"}) {
        if (!ip(ns, {QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("pref"), QStringLiteral("10"),
                QStringLiteral("iif"), ifName, QStringLiteral("ipproto"), QString::fromLatin1(protocol),
                QStringLiteral("blackhole")}))
            return false;
    }
    return ip(ns, {QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("pref"), QStringLiteral("100"),
               QStringLiteral("lookup"), QStringLiteral("local")})
        && ip(ns, {QStringLiteral("rule"), QStringLiteral("del"), QStringLiteral("pref"), QStringLiteral("0"),
               QStringLiteral("lookup"), QStringLiteral("local")});
}

QString NetworkLab::labServer()
{
#ifdef TESMAR_LABD_PATH
    if (QFileInfo(QStringLiteral(TESMAR_LABD_PATH)).isExecutable())
        return QStringLiteral(TESMAR_LABD_PATH);
#endif
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/tesmar-labd");
    return QFileInfo(beside).isExecutable() ? beside : QString();
}

} // namespace tesmar::test
