#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;
class QTemporaryDir;

namespace tesmar::test {

// A throw-away network of Linux network namespaces joined by veth pairs, for tests that need real
// routers, links that can be cut and servers on other hosts. Everything it makes carries a prefix
// unique to this process and lab ("tsm<pid>-<n>-"); the destructor stops the processes it started
// and removes the namespaces and their /etc/netns folders, and constructing a lab first removes the
// leftovers of earlier test processes that died before they could clean up.
//
// Only namespaces made here are ever touched: every `ip` call that changes links, addresses, routes
// or sysctls names one of them. The namespace of the test process itself is never changed.
//
// Names: callers use short names ("host", "router"); `nsName()` gives the real namespace name.
// All calls report failure through their result and log the failing command with its output as
// "[NetworkLab] ..."; tests wrap them in ASSERT_TRUE.
class NetworkLab {
public:
    // One process running inside a namespace. Its standard output and error go to a log file, so a
    // chatty process never blocks on a full pipe and the log can be shown when a test fails.
    class Process {
    public:
        ~Process(); // stops it (SIGTERM, then SIGKILL)
        Process(const Process &) = delete;
        Process &operator=(const Process &) = delete;

        qint64 pid() const;
        bool isRunning();
        // Waits until the output contains `text` (true), or the process ends or the time-out passes.
        bool waitForOutput(const QByteArray &text, int timeoutMs = 5000);
        // Everything the process wrote so far.
        QByteArray output() const;
        const QString &logFile() const { return logFile_; }
        // SIGTERM, wait up to `graceMs`, then SIGKILL. True when it ended on SIGTERM (or had ended).
        bool stop(int graceMs = 3000);
        // Waits for the end: the exit code, or nothing when it was killed by a signal or did not end.
        std::optional<int> waitForExit(int timeoutMs);
        // How it ended ("exit code 1", "killed by signal 9"), or nothing while it runs.
        std::optional<QString> ending();

    private:
        friend class NetworkLab;
        Process(NetworkLab *lab, std::unique_ptr<QProcess> process, QString logFile);
        NetworkLab *lab_;
        std::unique_ptr<QProcess> process_;
        QString logFile_;
    };

    // One veth pair: `ifA` in namespace `a`, `ifB` in namespace `b` (short names).
    struct Link {
        QString a, ifA, addressA; // address with prefix length, e.g. "10.231.1.2/24"; may be empty
        QString b, ifB, addressB;
    };

    NetworkLab();
    ~NetworkLab();
    NetworkLab(const NetworkLab &) = delete;
    NetworkLab &operator=(const NetworkLab &) = delete;

    // Whether namespaces can be made here (root or CAP_SYS_ADMIN, `ip` present, /run/netns usable).
    // Probed once per process. `why` receives the reason when not.
    static bool available(QString *why = nullptr);

    // Removes namespaces (and their processes and /etc/netns folders) whose owning test process has
    // ended. Called by every constructor; safe to call at any time.
    static void removeLeftovers();

    const QString &prefix() const { return prefix_; }
    QString nsName(const QString &name) const { return prefix_ + name; }
    QStringList namespaces() const { return namespaces_; }

    // A namespace with its loopback up.
    bool addNamespace(const QString &name);

    // A veth pair between two namespaces, both ends up, with the given addresses ("10.0.0.1/24",
    // empty for none). Interface names default to "to-<peer>" (cut to 15 characters).
    std::optional<Link> addLink(const QString &a, const QString &addressA, const QString &b,
        const QString &addressB, const QString &ifA = {}, const QString &ifB = {});

    // Cuts a link (both ends down: the routes over it disappear, so hosts behind it answer with
    // "unreachable" at once) and restores it (both ends up, the link's IPv6 addresses, which the
    // kernel drops with a link that goes down, given again as the hosts' configuration gives them,
    // then every route added through addRoute()/setDefaultRoute() in the two namespaces is put
    // back).
    bool cut(const Link &link);
    bool restore(const Link &link);
    // One interface only, without touching routes (carrier loss seen from the peer).
    bool setInterfaceUp(const QString &ns, const QString &ifName, bool up);

    // Routes, remembered for restore(). `via` is the next hop address; `dev` optional.
    bool addRoute(const QString &ns, const QString &destination, const QString &via, const QString &dev = {});
    bool setDefaultRoute(const QString &ns, const QString &via, const QString &dev = {});
    // IPv4 forwarding on. ICMP errors keep the kernel's default rate limit, as on a real router
    // (tests that count on every error lower it themselves with sysctl()).
    bool enableForwarding(const QString &ns);
    // IPv6 forwarding on (a router; it no longer takes routers' announcements itself).
    bool enableIPv6Forwarding(const QString &ns);
    // Waits until no IPv6 address of `ns` is still being checked for duplicates and, with
    // `announcedRouter`, until it has an IPv6 default route and a global address: what a host has
    // once a router announced itself on its link and its address formed. False (logged) when that
    // does not come within `timeoutMs`.
    bool waitForIPv6(const QString &ns, bool announcedRouter, int timeoutMs = 20000);
    // Packets that `ns` would forward or send to `destination` ("10.231.2.0/24", "fd77:2::/64")
    // vanish without any answer: no ICMP error, no reset, the way an uplink that has died upstream
    // or a dropping firewall behaves. Addresses of `ns` itself keep answering. Undone by
    // clearBlackHole().
    bool blackHole(const QString &ns, const QString &destination);
    bool clearBlackHole(const QString &ns, const QString &destination);
    // Makes `ns` ignore TCP connections to its own addresses (those it has now): their packets
    // vanish on arrival, with no reset from a closed port and no ICMP error, as behind a firewall
    // that drops them, while the traffic it forwards, its ARP and ICMP answers (and blackHole())
    // work as before. Like the host of a virtual machine, a cloud network's router or a router
    // whose own ports are filtered. Policy rules before the local table, which moves to pref 2.
    bool ignoreConnectionsToItself(const QString &ns);
    // Makes `ns` answer no address resolution (ARP) for any of its addresses on `ifName`: to the
    // hosts of that link it is gone though its addresses stay configured, as a router that has
    // hung is. Everything else arriving there is handled as before.
    bool ignoreAddressResolution(const QString &ns, const QString &ifName);
    // Writes one sysctl inside the namespace, e.g. ("net.ipv4.ip_forward", "1").
    bool sysctl(const QString &ns, const QString &key, const QString &value);

    // Files that `ip netns exec` shows instead of /etc/<name> to processes in that namespace.
    bool setEtcFile(const QString &ns, const QString &name, const QByteArray &content);
    // "nameserver <each>" with the resolver's default options (a silent server costs 5 s per try,
    // two tries), and "hosts: files dns" so lookups go straight to that server.
    bool setNameservers(const QString &ns, const QStringList &servers);

    // `ip -n <ns> <args>`; output (standard output) when it succeeded.
    std::optional<QByteArray> ip(const QString &ns, const QStringList &args, int timeoutMs = 10000);
    // Runs a program inside the namespace to its end: exit code and merged output.
    struct Result {
        int exitCode = -1; // -1: did not start, crashed or timed out
        QByteArray output;
    };
    Result exec(const QString &ns, const QString &program, const QStringList &args, int timeoutMs = 10000,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // Starts a program inside the namespace; it runs until stopped or the lab ends. Null when it
    // could not start.
    std::unique_ptr<Process> start(const QString &ns, const QString &program, const QStringList &args,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    // Moves the calling thread into a lab namespace for its lifetime (sockets made meanwhile stay
    // in that namespace; threads started meanwhile inherit it). Other threads are unaffected.
    class Enter {
    public:
        Enter(const NetworkLab &lab, const QString &ns);
        ~Enter();
        Enter(const Enter &) = delete;
        Enter &operator=(const Enter &) = delete;
        bool ok() const { return ok_; }

    private:
        int previous_ = -1;
        bool ok_ = false;
    };

    // --- Topologies ---------------------------------------------------------------------------

    // host —— router —— internet: the classic home network. Host and internet route by default
    // through the router, which forwards.
    struct GatewayTopology {
        QString host = QStringLiteral("host");
        QString router = QStringLiteral("router");
        QString internet = QStringLiteral("internet");
        QString hostAddress = QStringLiteral("10.231.1.2");
        QString routerLanAddress = QStringLiteral("10.231.1.1");
        QString routerWanAddress = QStringLiteral("10.231.2.1");
        QString internetAddress = QStringLiteral("10.231.2.2");
        Link lan;  // host – router
        Link wan;  // router – internet
    };
    std::optional<GatewayTopology> buildGatewayTopology();

    // host —— router —— internet over IPv6 alone: a home network of a provider without IPv4. The
    // router's only address on the host's link is the link-local fe80::1 (the host's route to it
    // comes from the router's announcements, see tesmar-labd router-advert, which the caller runs
    // on `lan.ifB` with `lanPrefix`); it forwards, and routes `lanPrefix` to the host's link. The
    // host has no address but its link-local one until it forms one in the prefix, and no IPv4
    // address or route at all.
    struct IPv6Topology {
        QString host = QStringLiteral("host");
        QString router = QStringLiteral("router");
        QString internet = QStringLiteral("internet");
        QString routerLinkLocal = QStringLiteral("fe80::1");
        QString lanPrefix = QStringLiteral("fd77:1::/64");
        QString routerWanAddress = QStringLiteral("fd77:2::1");
        QString internetAddress = QStringLiteral("fd77:2::2");
        Link lan; // host – router
        Link wan; // router – internet
    };
    std::optional<IPv6Topology> buildIPv6OnlyTopology();

    // first —— r1 —— r2 —— … —— rN —— last: a chain of N forwarding routers, subnets
    // 10.232.<i>.0/24 between hop i and i+1; every namespace routes by default towards `last`'s side
    // and back. `routers[i]` holds the short name and the address facing `first`.
    struct Hop {
        QString name;
        QString address; // the address facing the first host
    };
    struct ChainTopology {
        QString first = QStringLiteral("client");
        QString last = QStringLiteral("target");
        QString firstAddress;
        QString lastAddress;
        std::vector<Hop> routers;
        std::vector<Link> links; // links[i] joins hop i and i+1 (hop 0 = first)
    };
    std::optional<ChainTopology> buildChain(int routerCount);

    // A LAN segment: a learning bridge ("br0", no address, STP off) in a namespace of its own,
    // into which host namespaces are plugged like cables into a switch.
    bool addSwitch(const QString &name);
    // Plugs `host` (made when missing) into a switch: a veth pair whose switch end joins the bridge
    // and whose host end is `ifName` with `address` ("10.233.1.5/24"; empty for none).
    std::optional<Link> plugIntoSwitch(const QString &switchName, const QString &host, const QString &address,
        const QString &ifName = QStringLiteral("eth0"));
    // Makes a host answer address resolution (ARP) on `ifName` and nothing else arriving there:
    // TCP, UDP and ICMP packets are dropped silently (policy rules with blackhole routes, checked
    // before the local table). Like a host behind a firewall that drops everything.
    bool answerOnlyArp(const QString &ns, const QString &ifName);

    // The lab server program (tesmar-labd) next to the test programs.
    static QString labServer();

private:
    struct Route {
        QString ns;
        QString via;
        QString dev;
        QStringList args; // after "route replace"
    };
    bool run(const QString &program, const QStringList &args, QByteArray *out, int timeoutMs);
    bool applyRoutes(const QString &ns, const QString &ifName, const QString &address);
    static void removeNamespace(const QString &fullName);

    QString prefix_;
    QStringList namespaces_; // short names
    std::vector<Link> links_;
    std::vector<Route> routes_;
    std::vector<Process *> processes_; // live ones; stopped in the destructor
    std::unique_ptr<QTemporaryDir> logs_;
    int processCount_ = 0;
    int switchPortCount_ = 0;
    friend class Process;
};

} // namespace tesmar::test
