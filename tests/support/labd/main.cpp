// tesmar-labd: the small servers and clients that network-lab tests run inside their namespaces.
//
//   tesmar-labd tcp-listen <port> [--bind ADDR]
//       accepts TCP connections and closes them at once
//   (Servers listen on every IPv4 address unless --bind names one; an IPv6 address there, "::"
//   for all of them, makes an IPv6 server.)
//   tesmar-labd http <port> [--bind ADDR] [--delay-file FILE]
//       HTTP/1.1 with keep-alive; every path answers "200 OK" with the body "ok\n", except
//       GET /bytes/<n>, which sends n bytes. When FILE holds a number, each answer waits that many
//       milliseconds first (read again for every request, so a test can slow or speed up a server
//       that is running)
//   tesmar-labd dns <address> [--port N] [--bind ADDR] [--rcode N] [--silence-file FILE]
//                  [--rcode-file FILE] [--delay-file FILE] [--names-file FILE]
//       a DNS stub on UDP: every A query is answered with <address>, or every AAAA query when it is
//       an IPv6 address (an IPv6-only network's names); other types get no answer records;
//       --rcode answers every query with that response code instead. While the silence
//       FILE exists queries are read and never answered, like a server that has hung; while the
//       rcode FILE holds a number, every query is answered with that response code (2: SERVFAIL,
//       as a resolver whose upstream is gone answers). While the delay FILE holds a number, each
//       answer is sent that many milliseconds after its query came (queries go on being read and
//       answered meanwhile, each in its own time), like a slow resolver. The names FILE lists
//       names, one a line, that do not exist: their queries are answered "no such name"
//       (NXDOMAIN); a line "<name> nodata" says the name exists without an address (no error, no
//       answer records). All files are read again for every query
//   tesmar-labd udp-echo <port> [--bind ADDR]
//       sends every datagram back to its sender
//   tesmar-labd tcp-connect <address> <port> [--timeout-ms N]
//       one non-blocking connect (IPv4, or IPv6 with a zone for a link-local address:
//       fe80::1%eth0); prints and exits with: connected 0, refused 1, timeout 2, unreachable 3,
//       other errors 4
//   tesmar-labd router-advert <interface> <prefix>/64 [--interval-ms N]
//       an IPv6 router on <interface>, announcing itself as routers do: a Router Advertisement to
//       all nodes (ff02::1) at once, every N ms (default 4000) and in answer to every Router
//       Solicitation, from the interface's link-local address, with a router lifetime of 1800 s,
//       its link-layer address and the prefix for address autoconfiguration. Hosts on the link take
//       it as their default router and form their addresses in the prefix
//   tesmar-labd udp-tunnel <interface> <peer-address> <peer-port> [--port N] [--fwmark MARK]
//       a tunnel the way a user-space VPN makes one: a TUN interface <interface> (IPv4 packets, no
//       address: the caller gives it one and brings it up) whose every packet is sent whole in a
//       UDP datagram from --port (default: any) to the peer, and every datagram that arrives is
//       given to the interface as a packet. With --fwmark the datagrams carry that mark
//       (SO_MARK), as a VPN's own do so that policy rules keep them off the tunnel
//   tesmar-labd link <interface> <interface> [--delay-ms N] [--jitter-ms N]
//       a cable with a length: every Ethernet frame that arrives on one interface of this
//       namespace leaves by the other after N ms (default 10), give or take up to the jitter (a
//       fresh random amount for each frame; default 0), in the order it came. The interfaces
//       carry no address; the hosts on either side send whole frames with their checksums filled
//       in (ethtool -K <dev> tx off gso off on the interfaces that send into the link)
//
// Servers print "ready <command> <port>" once they listen, and end cleanly on SIGTERM, SIGINT or
// SIGHUP. Plain POSIX sockets, one thread, one poll loop.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

// Blocks the stop signals; they are delivered only inside ppoll, so a signal can never slip in
// between the check of the flag and the wait.
sigset_t installSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t block, previous;
    sigemptyset(&block);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &previous);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigdelset(&previous, s);
    return previous;
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
        "usage: tesmar-labd tcp-listen <port> [--bind ADDR]\n"
        "       tesmar-labd http <port> [--bind ADDR] [--delay-file FILE]\n"
        "       tesmar-labd dns <address> [--port N] [--bind ADDR] [--rcode N] [--silence-file FILE]\n"
        "                       [--rcode-file FILE] [--delay-file FILE] [--names-file FILE]\n"
        "       tesmar-labd udp-echo <port> [--bind ADDR]\n"
        "       tesmar-labd tcp-connect <address> <port> [--timeout-ms N]\n"
        "       tesmar-labd router-advert <interface> <prefix>/64 [--interval-ms N]\n"
        "       tesmar-labd udp-tunnel <interface> <peer-address> <peer-port> [--port N] [--fwmark MARK]\n"
        "       tesmar-labd link <interface> <interface> [--delay-ms N] [--jitter-ms N]\n");
    std::exit(64);
}

std::optional<long> number(const char *text, long low, long high)
{
    if (!text || !*text)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return std::nullopt;
    return v;
}

struct Options {
    std::vector<std::string> positional;
    std::map<std::string, std::string> named;
};

Options parse(int argc, char **argv, std::initializer_list<const char *> known)
{
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            if (std::find_if(known.begin(), known.end(), [&](const char *k) { return a == k; }) == known.end() || i + 1 >= argc)
                usage();
            o.named[a] = argv[++i];
        } else {
            o.positional.push_back(a);
        }
    }
    return o;
}

// Where a server listens: every IPv4 address, or the address --bind names (IPv4 or IPv6).
sockaddr_storage bindAddress(const Options &o)
{
    sockaddr_storage a {};
    auto *v4 = reinterpret_cast<sockaddr_in *>(&a);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    if (auto it = o.named.find("--bind"); it != o.named.end()) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&a);
        if (inet_pton(AF_INET, it->second.c_str(), &v4->sin_addr) == 1)
            return a;
        a = {};
        v6->sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, it->second.c_str(), &v6->sin6_addr) != 1)
            usage();
    }
    return a;
}

int openSocket(int type, sockaddr_storage address, int port)
{
    const int fd = socket(address.ss_family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        std::perror("socket");
        std::exit(1);
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t length = sizeof(sockaddr_in);
    if (address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in6);
    } else {
        reinterpret_cast<sockaddr_in *>(&address)->sin_port = htons(static_cast<uint16_t>(port));
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    if (type == SOCK_STREAM && listen(fd, 512) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    return fd;
}

int boundPort(int fd)
{
    sockaddr_storage sa {};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    if (sa.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&sa)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in *>(&sa)->sin_port);
}

void announce(const char *command, int fd)
{
    std::printf("ready %s %d\n", command, boundPort(fd));
    std::fflush(stdout);
}

// Waits for the descriptors; false when a stop signal arrived.
bool wait(std::vector<pollfd> &fds, int timeoutMs, const sigset_t &mask)
{
    if (stopRequested)
        return false;
    timespec ts {};
    timespec *tp = nullptr;
    if (timeoutMs >= 0) {
        ts.tv_sec = timeoutMs / 1000;
        ts.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
        tp = &ts;
    }
    const int r = ppoll(fds.data(), fds.size(), tp, &mask);
    if (r < 0 && errno != EINTR) {
        std::perror("ppoll");
        std::exit(1);
    }
    if (r < 0)
        for (auto &p : fds)
            p.revents = 0;
    return !stopRequested;
}

// --- tcp-listen ------------------------------------------------------------------------------

int tcpListen(int argc, char **argv)
{
    const Options o = parse(argc, argv, {"--bind"});
    if (o.positional.size() != 1)
        usage();
    const auto port = number(o.positional[0].c_str(), 0, 65535);
    if (!port)
        usage();
    const sigset_t mask = installSignals();
    const int fd = openSocket(SOCK_STREAM, bindAddress(o), static_cast<int>(*port));
    announce("tcp-listen", fd);
    std::vector<pollfd> fds{{fd, POLLIN, 0}};
    while (wait(fds, -1, mask)) {
        if (!(fds[0].revents & POLLIN))
            continue;
        for (;;) {
            const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                break;
            close(c);
        }
    }
    close(fd);
    return 0;
}

// --- http ------------------------------------------------------------------------------------

struct HttpConnection {
    std::string in;
    std::string out;
    unsigned long long bodyLeft = 0;   // bytes of a generated body still to queue
    bool waiting = false;              // a request is parsed and its answer is due at `due`
    Clock::time_point due;
    std::string pendingHead;           // the answer to send at `due`
    unsigned long long pendingBody = 0;
    bool closeAfter = false;
    bool closing = false;              // close once `out` is sent
};

int readDelayMs(const std::string &file)
{
    if (file.empty())
        return 0;
    std::ifstream f(file);
    long v = 0;
    if (!(f >> v) || v < 0)
        return 0;
    return static_cast<int>(std::min(v, 600000L));
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Takes one complete request off the front of `c.in` and prepares its answer. False when the
// request is not complete yet.
bool takeRequest(HttpConnection &c, const std::string &delayFile)
{
    const size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (c.in.size() > 65536) {
            c.out += "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            c.in.clear();
            c.closing = true;
        }
        return false;
    }
    const std::string head = c.in.substr(0, end);
    const size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : requestLine.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
        c.out += "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        c.in.clear();
        c.closing = true;
        return false;
    }
    const std::string method = requestLine.substr(0, sp1);
    const std::string path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string version = requestLine.substr(sp2 + 1);

    unsigned long long contentLength = 0;
    bool close = version != "HTTP/1.1";
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        if (next == std::string::npos)
            next = head.size();
        const std::string line = head.substr(pos, next - pos);
        pos = next + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (name == "content-length")
            contentLength = std::strtoull(value.c_str(), nullptr, 10);
        else if (name == "connection")
            close = lower(value).find("close") != std::string::npos ? true
                : lower(value).find("keep-alive") != std::string::npos ? false : close;
    }
    // Request bodies (uploads) are read and dropped.
    if (c.in.size() < end + 4 + contentLength)
        return false;
    c.in.erase(0, end + 4 + contentLength);

    unsigned long long bodySize = 3;
    std::string body = "ok\n";
    if (method == "GET" && path.rfind("/bytes/", 0) == 0) {
        bodySize = std::strtoull(path.c_str() + 7, nullptr, 10);
        bodySize = std::min(bodySize, 1ULL << 32);
        body.clear();
    }
    std::string response = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(body.empty() ? "application/octet-stream" : "text/plain")
        + "\r\nContent-Length: " + std::to_string(bodySize) + "\r\nCache-Control: no-store\r\nConnection: "
        + (close ? "close" : "keep-alive") + "\r\n\r\n";
    unsigned long long generated = 0;
    if (method != "HEAD") {
        if (body.empty())
            generated = bodySize;
        else
            response += body;
    }
    c.pendingHead = std::move(response);
    c.pendingBody = generated;
    c.closeAfter = close;
    c.waiting = true;
    c.due = Clock::now() + std::chrono::milliseconds(readDelayMs(delayFile));
    return true;
}

void fillBody(HttpConnection &c)
{
    static const std::string chunk(65536, 'x');
    while (c.bodyLeft > 0 && c.out.size() < 262144) {
        const size_t n = static_cast<size_t>(std::min<unsigned long long>(c.bodyLeft, chunk.size()));
        c.out.append(chunk, 0, n);
        c.bodyLeft -= n;
    }
}

int http(int argc, char **argv)
{
    const Options o = parse(argc, argv, {"--bind", "--delay-file"});
    if (o.positional.size() != 1)
        usage();
    const auto port = number(o.positional[0].c_str(), 0, 65535);
    if (!port)
        usage();
    const std::string delayFile = o.named.count("--delay-file") ? o.named.at("--delay-file") : std::string();
    const sigset_t mask = installSignals();
    const int listener = openSocket(SOCK_STREAM, bindAddress(o), static_cast<int>(*port));
    announce("http", listener);

    std::map<int, HttpConnection> connections;
    std::vector<pollfd> fds;
    for (;;) {
        // Answers that have become due; further pipelined requests.
        const auto now = Clock::now();
        auto nextDue = Clock::time_point::max();
        for (auto &[fd, c] : connections) {
            for (;;) {
                if (c.waiting && c.due <= now && c.out.empty() && c.bodyLeft == 0) {
                    c.out = std::move(c.pendingHead);
                    c.bodyLeft = c.pendingBody;
                    c.waiting = false;
                    if (c.closeAfter)
                        c.closing = true;
                }
                if (c.waiting || c.closing || !c.out.empty() || c.bodyLeft > 0 || !takeRequest(c, delayFile))
                    break;
            }
            fillBody(c);
            if (c.waiting)
                nextDue = std::min(nextDue, c.due);
        }

        fds.clear();
        fds.push_back({listener, static_cast<short>(connections.size() < 1000 ? POLLIN : 0), 0});
        for (auto &[fd, c] : connections)
            fds.push_back({fd, static_cast<short>((c.closing ? 0 : POLLIN) | (c.out.empty() ? 0 : POLLOUT)), 0});
        int timeout = -1;
        if (nextDue != Clock::time_point::max()) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(nextDue - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000));
        }
        if (!wait(fds, timeout, mask))
            break;

        if (fds[0].revents & POLLIN) {
            for (;;) {
                const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c < 0)
                    break;
                const int one = 1;
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                connections[c];
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            auto it = connections.find(fd);
            if (it == connections.end())
                continue;
            HttpConnection &c = it->second;
            bool drop = false;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[16384];
                for (;;) {
                    const ssize_t n = recv(fd, buf, sizeof buf, 0);
                    if (n > 0) {
                        c.in.append(buf, static_cast<size_t>(n));
                        if (c.in.size() > (1u << 26))
                            drop = true; // a runaway request: give up on it
                        continue;
                    }
                    if (n == 0) {
                        // The client is done sending: answer what it asked, then close.
                        if (!c.waiting && c.out.empty() && c.bodyLeft == 0)
                            drop = true;
                        c.closing = true;
                    } else if (errno == EINTR) {
                        continue;
                    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                        drop = true;
                    }
                    break;
                }
            }
            if (!drop && (fds[i].revents & POLLOUT) && !c.out.empty()) {
                const ssize_t n = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (n > 0)
                    c.out.erase(0, static_cast<size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    drop = true;
                fillBody(c);
            }
            if (c.closing && !c.waiting && c.out.empty() && c.bodyLeft == 0)
                drop = true;
            if (drop) {
                close(fd);
                connections.erase(it);
            }
        }
    }
    for (auto &[fd, c] : connections)
        close(fd);
    close(listener);
    return 0;
}

// --- dns -------------------------------------------------------------------------------------

// How the names file says a name is answered.
enum class MissingName { no, nxdomain, nodata };

// The question's name, dotted and in lower case ("web.tesmar.test"); empty when it cannot be read.
std::string questionName(const unsigned char *q, size_t len)
{
    std::string name;
    size_t p = 12;
    while (p < len && q[p] != 0) {
        if ((q[p] & 0xC0) != 0 || p + 1 + q[p] >= len)
            return {};
        if (!name.empty())
            name += '.';
        for (size_t i = p + 1; i < p + 1 + q[p]; ++i)
            name += static_cast<char>(std::tolower(q[i]));
        p += 1 + q[p];
    }
    return name;
}

MissingName missingName(const std::string &namesFile, const std::string &name)
{
    if (namesFile.empty() || name.empty())
        return MissingName::no;
    std::ifstream in(namesFile);
    std::string line;
    while (std::getline(in, line)) {
        const size_t end = line.find_first_of(" \t");
        std::string listed = line.substr(0, end);
        std::transform(listed.begin(), listed.end(), listed.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!listed.empty() && listed.back() == '.')
            listed.pop_back();
        if (listed != name)
            continue;
        const bool nodata = end != std::string::npos && line.find("nodata", end) != std::string::npos;
        return nodata ? MissingName::nodata : MissingName::nxdomain;
    }
    return MissingName::no;
}

// The address every name has: its record type (1: A, 28: AAAA) and its bytes.
struct DnsAddress {
    unsigned type = 1;
    std::string bytes;
};

// Builds the answer to one query; empty when the datagram is not a query worth answering.
std::string dnsAnswer(const unsigned char *q, size_t len, const DnsAddress &address, std::optional<int> rcode,
    MissingName missing)
{
    if (len < 12)
        return {};
    const unsigned flags = (q[2] << 8) | q[3];
    if (flags & 0x8000)
        return {}; // a response, not a query
    const unsigned qdcount = (q[4] << 8) | q[5];
    const unsigned opcode = (flags >> 11) & 0xF;

    std::string r(reinterpret_cast<const char *>(q), 2); // id
    auto header = [&](unsigned code, unsigned questions, unsigned answers) {
        const unsigned outFlags = 0x8000 | (opcode << 11) | (flags & 0x0100) | 0x0080 | (code & 0xF);
        r += static_cast<char>(outFlags >> 8);
        r += static_cast<char>(outFlags & 0xFF);
        for (unsigned v : {questions, answers, 0u, 0u}) {
            r += static_cast<char>(v >> 8);
            r += static_cast<char>(v & 0xFF);
        }
    };
    if (opcode != 0 || qdcount != 1) {
        header(opcode != 0 ? 4 : 1, 0, 0); // NOTIMP / FORMERR
        return r;
    }
    // The question: labels up to the root, then type and class.
    size_t p = 12;
    while (p < len && q[p] != 0) {
        if ((q[p] & 0xC0) != 0 || p + 1 + q[p] >= len) {
            header(1, 0, 0);
            return r;
        }
        p += 1 + q[p];
    }
    if (p + 5 > len) {
        header(1, 0, 0);
        return r;
    }
    const size_t questionEnd = p + 5;
    const unsigned qtype = (q[p + 1] << 8) | q[p + 2];
    const unsigned qclass = (q[p + 3] << 8) | q[p + 4];
    if (rcode || missing != MissingName::no) {
        header(rcode ? static_cast<unsigned>(*rcode) : missing == MissingName::nxdomain ? 3u : 0u, 1, 0);
        r.append(reinterpret_cast<const char *>(q + 12), questionEnd - 12);
        return r;
    }
    const bool answerIt = (qtype == address.type || qtype == 255) && (qclass == 1 || qclass == 255);
    header(0, 1, answerIt ? 1 : 0);
    r.append(reinterpret_cast<const char *>(q + 12), questionEnd - 12);
    if (answerIt) {
        const unsigned char rr[] = {0xC0, 0x0C, 0, static_cast<unsigned char>(address.type), 0, 1, 0, 0, 0, 1, 0,
            static_cast<unsigned char>(address.bytes.size())};
        r.append(reinterpret_cast<const char *>(rr), sizeof rr);
        r.append(address.bytes);
    }
    return r;
}

// The address a datagram was sent to (IP_PKTINFO / IPV6_PKTINFO), so that the answer leaves from
// it, as DNS servers answer: a resolver takes an answer only from the address it asked, and a
// server on several addresses (or asked across a tunnel) would otherwise answer from the one its
// route back chooses.
struct LocalAddress {
    int family = 0; // 0: unknown
    in_addr v4 {};
    in6_addr v6 {};
    int interfaceIndex = 0;
};

void askForLocalAddresses(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof one);
}

ssize_t receiveDatagram(int fd, unsigned char *buf, size_t size, sockaddr_storage &from, socklen_t &fromLen,
    LocalAddress &local)
{
    iovec io{buf, size};
    alignas(cmsghdr) char control[256];
    msghdr message {};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &message, 0);
    fromLen = message.msg_namelen;
    local = {};
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); n >= 0 && c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info {};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            local.family = AF_INET;
            local.v4 = info.ipi_addr;
            local.interfaceIndex = info.ipi_ifindex;
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo info {};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            local.family = AF_INET6;
            local.v6 = info.ipi6_addr;
            local.interfaceIndex = static_cast<int>(info.ipi6_ifindex);
        }
    }
    return n;
}

void sendFrom(int fd, const std::string &data, const sockaddr_storage &to, socklen_t toLen, const LocalAddress &local)
{
    iovec io{const_cast<char *>(data.data()), data.size()};
    alignas(cmsghdr) char control[64] = {};
    msghdr message {};
    message.msg_name = const_cast<sockaddr_storage *>(&to);
    message.msg_namelen = toLen;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (local.family == AF_INET) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info {};
        info.ipi_spec_dst = local.v4;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    } else if (local.family == AF_INET6) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(in6_pktinfo));
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IPV6;
        c->cmsg_type = IPV6_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
        in6_pktinfo info {};
        info.ipi6_addr = local.v6;
        info.ipi6_ifindex = static_cast<unsigned>(local.interfaceIndex);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    sendmsg(fd, &message, 0);
}

int dns(int argc, char **argv)
{
    const Options o = parse(argc, argv,
        {"--bind", "--port", "--rcode", "--silence-file", "--rcode-file", "--delay-file", "--names-file"});
    if (o.positional.size() != 1)
        usage();
    DnsAddress address;
    unsigned char bytes[16] = {};
    if (inet_pton(AF_INET, o.positional[0].c_str(), bytes) == 1)
        address = {1, std::string(reinterpret_cast<const char *>(bytes), 4)};
    else if (inet_pton(AF_INET6, o.positional[0].c_str(), bytes) == 1)
        address = {28, std::string(reinterpret_cast<const char *>(bytes), 16)};
    else
        usage();
    long port = 53;
    if (o.named.count("--port")) {
        const auto p = number(o.named.at("--port").c_str(), 0, 65535);
        if (!p)
            usage();
        port = *p;
    }
    std::optional<int> rcode;
    if (o.named.count("--rcode")) {
        const auto c = number(o.named.at("--rcode").c_str(), 0, 15);
        if (!c)
            usage();
        rcode = static_cast<int>(*c);
    }
    const std::string silenceFile = o.named.count("--silence-file") ? o.named.at("--silence-file") : std::string();
    const std::string rcodeFile = o.named.count("--rcode-file") ? o.named.at("--rcode-file") : std::string();
    // The response code the rcode file holds now, if it holds one.
    const auto rcodeNow = [&]() -> std::optional<int> {
        if (rcodeFile.empty())
            return rcode;
        std::ifstream in(rcodeFile);
        std::string text;
        if (!(in >> text))
            return rcode;
        const auto c = number(text.c_str(), 0, 15);
        return c ? std::optional<int>(static_cast<int>(*c)) : rcode;
    };
    const std::string delayFile = o.named.count("--delay-file") ? o.named.at("--delay-file") : std::string();
    const std::string namesFile = o.named.count("--names-file") ? o.named.at("--names-file") : std::string();
    const sigset_t mask = installSignals();
    const int fd = openSocket(SOCK_DGRAM, bindAddress(o), static_cast<int>(port));
    askForLocalAddresses(fd);
    announce("dns", fd);

    // Answers waiting for their time, in the order their queries came: none overtakes another.
    struct Due {
        Clock::time_point at;
        std::string answer;
        sockaddr_storage to;
        socklen_t toLen;
        LocalAddress from;
    };
    std::deque<Due> due;
    std::vector<pollfd> fds{{fd, POLLIN, 0}};
    for (;;) {
        const auto now = Clock::now();
        while (!due.empty() && due.front().at <= now) {
            const Due &d = due.front();
            sendFrom(fd, d.answer, d.to, d.toLen, d.from);
            due.pop_front();
        }
        int timeout = -1;
        if (!due.empty())
            timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due.front().at - now).count());
        if (!wait(fds, timeout, mask))
            break;
        for (;;) {
            unsigned char buf[4096];
            sockaddr_storage from {};
            socklen_t fromLen = sizeof from;
            LocalAddress local;
            const ssize_t n = receiveDatagram(fd, buf, sizeof buf, from, fromLen, local);
            if (n < 0)
                break;
            if (!silenceFile.empty() && access(silenceFile.c_str(), F_OK) == 0)
                continue;
            const size_t length = static_cast<size_t>(n);
            const std::string answer
                = dnsAnswer(buf, length, address, rcodeNow(), missingName(namesFile, questionName(buf, length)));
            if (answer.empty())
                continue;
            const int delayMs = readDelayMs(delayFile);
            if (delayMs == 0 && due.empty())
                sendFrom(fd, answer, from, fromLen, local);
            else
                due.push_back({std::max(Clock::now() + std::chrono::milliseconds(delayMs),
                                   due.empty() ? Clock::time_point::min() : due.back().at),
                    answer, from, fromLen, local});
        }
    }
    close(fd);
    return 0;
}

// --- udp-echo --------------------------------------------------------------------------------

int udpEcho(int argc, char **argv)
{
    const Options o = parse(argc, argv, {"--bind"});
    if (o.positional.size() != 1)
        usage();
    const auto port = number(o.positional[0].c_str(), 0, 65535);
    if (!port)
        usage();
    const sigset_t mask = installSignals();
    const int fd = openSocket(SOCK_DGRAM, bindAddress(o), static_cast<int>(*port));
    announce("udp-echo", fd);
    std::vector<pollfd> fds{{fd, POLLIN, 0}};
    while (wait(fds, -1, mask)) {
        for (;;) {
            char buf[65536];
            sockaddr_storage from {};
            socklen_t fromLen = sizeof from;
            const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n < 0)
                break;
            sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), fromLen);
        }
    }
    close(fd);
    return 0;
}

// --- tcp-connect -----------------------------------------------------------------------------

int tcpConnect(int argc, char **argv)
{
    const Options o = parse(argc, argv, {"--timeout-ms"});
    if (o.positional.size() != 2)
        usage();
    const auto port = number(o.positional[1].c_str(), 1, 65535);
    addrinfo hints {};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (!port || getaddrinfo(o.positional[0].c_str(), o.positional[1].c_str(), &hints, &found) != 0)
        usage();
    sockaddr_storage sa {};
    const socklen_t saLength = found->ai_addrlen;
    std::memcpy(&sa, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    long timeoutMs = 2000;
    if (o.named.count("--timeout-ms")) {
        const auto t = number(o.named.at("--timeout-ms").c_str(), 1, 600000);
        if (!t)
            usage();
        timeoutMs = *t;
    }
    const int fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int error = 0;
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), saLength) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int r = poll(&p, 1, static_cast<int>(timeoutMs));
            if (r == 0) {
                std::printf("timeout\n");
                return 2;
            }
            socklen_t len = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
        }
    }
    close(fd);
    switch (error) {
    case 0:
        std::printf("connected\n");
        return 0;
    case ECONNREFUSED:
        std::printf("refused\n");
        return 1;
    case ETIMEDOUT:
        std::printf("timeout\n");
        return 2;
    case ENETUNREACH:
    case EHOSTUNREACH:
        std::printf("unreachable\n");
        return 3;
    default:
        std::printf("error %s\n", std::strerror(error));
        return 4;
    }
}

// --- router-advert ---------------------------------------------------------------------------

int routerAdvert(int argc, char **argv)
{
    const Options o = parse(argc, argv, {"--interval-ms"});
    if (o.positional.size() != 2)
        usage();
    const std::string &interface = o.positional[0];
    const std::string &prefixText = o.positional[1];
    const auto slash = prefixText.find('/');
    in6_addr prefix {};
    if (slash == std::string::npos || prefixText.substr(slash + 1) != "64"
        || inet_pton(AF_INET6, prefixText.substr(0, slash).c_str(), &prefix) != 1)
        usage();
    long intervalMs = 4000;
    if (o.named.count("--interval-ms")) {
        const auto v = number(o.named.at("--interval-ms").c_str(), 100, 600000);
        if (!v)
            usage();
        intervalMs = *v;
    }
    const unsigned index = if_nametoindex(interface.c_str());
    if (index == 0) {
        std::fprintf(stderr, "router-advert: no interface %s\n", interface.c_str());
        return 1;
    }
    const int fd = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMPV6);
    if (fd < 0) {
        std::perror("socket(ICMPv6)");
        return 1;
    }
    // Neighbour discovery speaks only to its own link: hop limit 255 both ways, and hosts drop
    // any advertisement with less. The kernel fills in the checksum.
    const int hops = 255;
    const int off = 0;
    const int ifindex = static_cast<int>(index);
    setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
    setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops);
    setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &ifindex, sizeof ifindex);
    setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &off, sizeof off);
    setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(), static_cast<socklen_t>(interface.size()));
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    ICMP6_FILTER_SETPASS(ND_ROUTER_SOLICIT, &filter);
    setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    // Router solicitations go to all routers (ff02::2).
    ipv6_mreq routers {};
    inet_pton(AF_INET6, "ff02::2", &routers.ipv6mr_multiaddr);
    routers.ipv6mr_interface = index;
    setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &routers, sizeof routers);

    // The advertisement: router lifetime 1800 s, no reachable time or retransmission timer of its
    // own; the source link-layer address; the prefix, on-link and for autonomous configuration.
    std::string advert(sizeof(nd_router_advert), '\0');
    auto *ra = reinterpret_cast<nd_router_advert *>(advert.data());
    ra->nd_ra_type = ND_ROUTER_ADVERT;
    ra->nd_ra_curhoplimit = 64;
    ra->nd_ra_router_lifetime = htons(1800);
    ifreq request {};
    std::strncpy(request.ifr_name, interface.c_str(), IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFHWADDR, &request) == 0) {
        unsigned char option[8] = {ND_OPT_SOURCE_LINKADDR, 1};
        std::memcpy(option + 2, request.ifr_hwaddr.sa_data, 6);
        advert.append(reinterpret_cast<const char *>(option), sizeof option);
    }
    nd_opt_prefix_info info {};
    info.nd_opt_pi_type = ND_OPT_PREFIX_INFORMATION;
    info.nd_opt_pi_len = 4;
    info.nd_opt_pi_prefix_len = 64;
    info.nd_opt_pi_flags_reserved = ND_OPT_PI_FLAG_ONLINK | ND_OPT_PI_FLAG_AUTO;
    info.nd_opt_pi_valid_time = htonl(86400);
    info.nd_opt_pi_preferred_time = htonl(14400);
    info.nd_opt_pi_prefix = prefix;
    advert.append(reinterpret_cast<const char *>(&info), sizeof info);

    sockaddr_in6 allNodes {};
    allNodes.sin6_family = AF_INET6;
    allNodes.sin6_scope_id = index;
    inet_pton(AF_INET6, "ff02::1", &allNodes.sin6_addr);
    const auto advertise = [&] {
        // Fails while the link is down or has no link-local address yet; the next one goes out.
        sendto(fd, advert.data(), advert.size(), 0, reinterpret_cast<sockaddr *>(&allNodes), sizeof allNodes);
    };

    const sigset_t mask = installSignals();
    advertise();
    std::printf("ready router-advert %s\n", interface.c_str());
    std::fflush(stdout);
    auto next = Clock::now() + std::chrono::milliseconds(intervalMs);
    std::vector<pollfd> fds{{fd, POLLIN, 0}};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        if (!wait(fds, static_cast<int>(std::max<long long>(left, 0)), mask))
            break;
        bool solicited = false;
        for (;;) {
            unsigned char buf[1500];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n < 0)
                break;
            solicited = solicited || (n >= 8 && buf[0] == ND_ROUTER_SOLICIT);
        }
        if (solicited || Clock::now() >= next) {
            advertise();
            if (!solicited)
                next = Clock::now() + std::chrono::milliseconds(intervalMs);
        }
    }
    close(fd);
    return 0;
}

// --- link ------------------------------------------------------------------------------------

int openLinkEnd(const std::string &name)
{
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0) {
        std::fprintf(stderr, "link: no interface %s\n", name.c_str());
        std::exit(1);
    }
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
    if (fd < 0) {
        std::perror("socket(AF_PACKET)");
        std::exit(1);
    }
    // Only what arrives: the frames this program sends out of an interface are not read back.
    const int one = 1;
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    sockaddr_ll address {};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(index);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("bind(AF_PACKET)");
        std::exit(1);
    }
    // Every frame, whatever its destination address: the interface stands for a cable.
    packet_mreq promiscuous {};
    promiscuous.mr_ifindex = static_cast<int>(index);
    promiscuous.mr_type = PACKET_MR_PROMISC;
    setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promiscuous, sizeof promiscuous);
    return fd;
}

int cable(int argc, char **argv)
{
    const Options o = parse(argc, argv, {"--delay-ms", "--jitter-ms"});
    if (o.positional.size() != 2)
        usage();
    auto option = [&](const char *name, long fallback) {
        const auto it = o.named.find(name);
        if (it == o.named.end())
            return fallback;
        const auto v = number(it->second.c_str(), 0, 10000);
        if (!v)
            usage();
        return *v;
    };
    const long delayMs = option("--delay-ms", 10);
    const long jitterMs = std::min(option("--jitter-ms", 0), delayMs);
    const sigset_t mask = installSignals();
    const int ends[2] = {openLinkEnd(o.positional[0]), openLinkEnd(o.positional[1])};
    std::printf("ready link %s %s\n", o.positional[0].c_str(), o.positional[1].c_str());
    std::fflush(stdout);

    struct Frame {
        Clock::time_point due;
        std::string bytes;
    };
    // Frames on their way, one queue for each direction (arrived at end i, leaving by the other).
    std::deque<Frame> onTheWay[2];
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> spread(-jitterMs * 1000, jitterMs * 1000);
    std::vector<pollfd> fds{{ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
    for (;;) {
        // Send what is due; wait until the next frame is.
        const auto now = Clock::now();
        int timeout = -1;
        for (int i = 0; i < 2; ++i) {
            while (!onTheWay[i].empty() && onTheWay[i].front().due <= now) {
                const std::string &bytes = onTheWay[i].front().bytes;
                send(ends[1 - i], bytes.data(), bytes.size(), 0);
                onTheWay[i].pop_front();
            }
            if (!onTheWay[i].empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(onTheWay[i].front().due - now).count();
                timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
            }
        }
        if (!wait(fds, timeout, mask))
            break;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[static_cast<size_t>(i)].revents & POLLIN))
                continue;
            for (;;) {
                char buf[65536];
                const ssize_t n = recv(ends[i], buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                // A frame never overtakes the one before it, whatever their jitter.
                auto due = Clock::now() + std::chrono::milliseconds(delayMs) + std::chrono::microseconds(spread(random));
                if (!onTheWay[i].empty())
                    due = std::max(due, onTheWay[i].back().due);
                onTheWay[i].push_back({due, std::string(buf, static_cast<size_t>(n))});
            }
        }
    }
    close(ends[0]);
    close(ends[1]);
    return 0;
}

// --- udp-tunnel ------------------------------------------------------------------------------

int udpTunnel(int argc, char **argv)
{
    const Options o = parse(argc, argv, {"--port", "--fwmark"});
    if (o.positional.size() != 3 || o.positional[0].empty() || o.positional[0].size() >= IFNAMSIZ)
        usage();
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    const auto peerPort = number(o.positional[2].c_str(), 1, 65535);
    if (!peerPort || inet_pton(AF_INET, o.positional[1].c_str(), &peer.sin_addr) != 1)
        usage();
    peer.sin_port = htons(static_cast<uint16_t>(*peerPort));
    long port = 0;
    if (o.named.count("--port")) {
        const auto p = number(o.named.at("--port").c_str(), 0, 65535);
        if (!p)
            usage();
        port = *p;
    }
    std::optional<unsigned long> mark;
    if (o.named.count("--fwmark")) {
        char *end = nullptr;
        errno = 0;
        const unsigned long m = std::strtoul(o.named.at("--fwmark").c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || m > 0xffffffffUL)
            usage();
        mark = m;
    }
    const sigset_t mask = installSignals();

    const int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (tun < 0) {
        std::perror("open /dev/net/tun");
        return 1;
    }
    ifreq request {};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, o.positional[0].c_str(), IFNAMSIZ - 1);
    if (ioctl(tun, TUNSETIFF, &request) != 0) {
        std::perror("TUNSETIFF");
        return 1;
    }
    sockaddr_storage any {};
    reinterpret_cast<sockaddr_in *>(&any)->sin_family = AF_INET;
    const int udp = openSocket(SOCK_DGRAM, any, static_cast<int>(port));
    if (mark) {
        const unsigned value = static_cast<unsigned>(*mark);
        if (setsockopt(udp, SOL_SOCKET, SO_MARK, &value, sizeof value) != 0) {
            std::perror("SO_MARK");
            return 1;
        }
    }
    announce("udp-tunnel", udp);
    std::vector<pollfd> fds{{tun, POLLIN, 0}, {udp, POLLIN, 0}};
    while (wait(fds, -1, mask)) {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(tun, buf, sizeof buf);
            if (n <= 0)
                break;
            sendto(udp, buf, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
        }
        for (;;) {
            const ssize_t n = recv(udp, buf, sizeof buf, 0);
            if (n < 0)
                break;
            if (n > 0 && write(tun, buf, static_cast<size_t>(n)) < 0 && errno != EAGAIN)
                break;
        }
    }
    close(udp);
    close(tun);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        usage();
    const std::string command = argv[1];
    if (command == "tcp-listen")
        return tcpListen(argc, argv);
    if (command == "http")
        return http(argc, argv);
    if (command == "dns")
        return dns(argc, argv);
    if (command == "udp-echo")
        return udpEcho(argc, argv);
    if (command == "tcp-connect")
        return tcpConnect(argc, argv);
    if (command == "link")
        return cable(argc, argv);
    if (command == "udp-tunnel")
        return udpTunnel(argc, argv);
    if (command == "router-advert")
        return routerAdvert(argc, argv);
    usage();
}
