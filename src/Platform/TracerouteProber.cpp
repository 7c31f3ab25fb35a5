#include "Platform/TracerouteProber.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cmath>
#include <ctime>
#include <deque>

#include "Platform/SocketErrorQueue.h"

namespace tesmar {

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = TracerouteProber::Outcome;
using Probe = TracerouteProber::Probe;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void closeSocket(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int pendingError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return errno;
    return error;
}

// An ICMP (ICMPv6) error that the kernel queued for the socket.
struct IcmpReport {
    bool v6 = false;
    int type = -1;
    int code = -1;
    QString sender;
    std::optional<timespec> arrival; // when the kernel received it (CLOCK_REALTIME), with SO_TIMESTAMPNS
};

// A moment the kernel stamped on CLOCK_REALTIME, on the steady clock: now less its age. Never
// before `earliest` nor after now.
Clock::time_point steadyTimeOf(const timespec &stamp, Clock::time_point earliest)
{
    timespec real{};
    const Clock::time_point now = Clock::now();
    if (::clock_gettime(CLOCK_REALTIME, &real) != 0)
        return now;
    const double ageNs = (static_cast<double>(real.tv_sec) - static_cast<double>(stamp.tv_sec)) * 1e9
        + (static_cast<double>(real.tv_nsec) - static_cast<double>(stamp.tv_nsec));
    if (!(ageNs > 0))
        return now;
    const auto age = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::nano>(ageNs));
    if (now - earliest < age)
        return earliest;
    return now - age;
}

// Drains the socket's error queue and returns the ICMP report in it, if any: the first, as later
// ones are retransmissions of the same probe.
std::optional<IcmpReport> readIcmpReport(int fd)
{
    std::optional<IcmpReport> found;
    for (const SocketErrorQueue::Entry &entry : SocketErrorQueue::take(fd, 8)) {
        if (!entry.isIcmp() || found)
            continue;
        IcmpReport report;
        report.v6 = entry.isIcmpv6();
        report.type = entry.type;
        report.code = entry.code;
        report.sender = entry.senderText();
        report.arrival = entry.arrival;
        found = report;
    }
    return found;
}

Outcome outcomeOfIcmp(const IcmpReport &report, const QString &target)
{
    const bool timeExceeded = report.v6 ? report.type == 3 : report.type == 11;
    if (timeExceeded)
        return Outcome::timeExceeded;
    // Destination unreachable (or another error): the target's own report means it was reached.
    if (!report.sender.isEmpty() && report.sender == target)
        return Outcome::reached;
    return Outcome::unreachable;
}

// One hop in flight (or answered and waiting to be reported in order).
struct Slot {
    int fd = -1;
    Clock::time_point start;
    Clock::time_point deadline;
    bool done = false;
    Probe result;
};

void finish(Slot &slot, Outcome outcome, Clock::time_point at, const QString &address, bool answered)
{
    slot.result.outcome = outcome;
    slot.result.address = address;
    if (answered)
        slot.result.latencyMs = millisecondsBetween(slot.start, at);
    slot.done = true;
    closeSocket(slot.fd);
}

void finishWithError(Slot &slot, int error, Clock::time_point at, const QString &target)
{
    slot.result.error = error;
    switch (error) {
    case ECONNREFUSED:
        finish(slot, Outcome::reached, at, target, true);
        return;
    case ETIMEDOUT:
        finish(slot, Outcome::timedOut, at, QString(), false);
        return;
    default:
        finish(slot, Outcome::failed, at, QString(), false);
        return;
    }
}

// When a connection was made: the start plus the handshake's round trip as the kernel measured
// it, so time spent before this thread looked does not count; now when it is not known.
Clock::time_point connectedTime(const Slot &slot, Clock::time_point now)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(slot.fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_rtt) + sizeof info.tcpi_rtt || info.tcpi_rtt == 0)
        return now;
    const Clock::time_point at = slot.start + std::chrono::microseconds(info.tcpi_rtt);
    return at < now ? at : now;
}

// Reads what the socket has to say. False while the connect is still pending.
//
// Answers are timed when the kernel received them, not when this thread got round to them: a
// busy machine must not make routers look slow, nor make a silent router's wait longer (it is a
// multiple of a farther hop's round trip).
bool settle(Slot &slot, short events, const QString &target)
{
    const Clock::time_point now = Clock::now();
    if (const std::optional<IcmpReport> report = readIcmpReport(slot.fd)) {
        slot.result.icmpType = report->type;
        slot.result.icmpCode = report->code;
        slot.result.error = pendingError(slot.fd);
        const Outcome outcome = outcomeOfIcmp(*report, target);
        const Clock::time_point at = report->arrival ? steadyTimeOf(*report->arrival, slot.start) : now;
        finish(slot, outcome, at, outcome == Outcome::reached ? target : report->sender, true);
        return true;
    }
    const int error = pendingError(slot.fd);
    if (error == EINPROGRESS || error == EALREADY || error == EINTR)
        return false;
    if (error != 0) {
        finishWithError(slot, error, now, target);
        return true;
    }
    if (events & POLLOUT) {
        finish(slot, Outcome::reached, connectedTime(slot, now), target, true);
        return true;
    }
    if (events & (POLLHUP | POLLNVAL)) {
        finish(slot, Outcome::failed, now, QString(), false);
        return true;
    }
    return false;
}

bool setOption(int fd, int level, int name, int value)
{
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

void start(Slot &slot, int ttl, const NameResolver::Address &destination, std::chrono::milliseconds timeout)
{
    slot.result = Probe{};
    slot.result.ttl = ttl;
    slot.start = Clock::now();
    slot.deadline = slot.start + timeout;
    const int family = destination.family();
    slot.fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (slot.fd < 0) {
        finishWithError(slot, errno, Clock::now(), destination.text);
        return;
    }
    const bool v6 = family == AF_INET6;
    const linger abortive{1, 0}; // close with a reset: no lingering connection at the target
    const bool configured = (v6 ? setOption(slot.fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, ttl)
                                : setOption(slot.fd, IPPROTO_IP, IP_TTL, ttl))
        && (v6 ? setOption(slot.fd, IPPROTO_IPV6, IPV6_RECVERR, 1) : setOption(slot.fd, IPPROTO_IP, IP_RECVERR, 1))
        && ::setsockopt(slot.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) == 0;
    if (!configured) {
        finishWithError(slot, errno, Clock::now(), destination.text);
        return;
    }
    // The ICMP answers carry the time the kernel received them (best effort: without it they are
    // timed when read).
    setOption(slot.fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);
    slot.start = Clock::now();
    slot.deadline = slot.start + timeout;
    if (::connect(slot.fd, destination.sockAddr(), destination.length) == 0) {
        finish(slot, Outcome::reached, Clock::now(), destination.text, true);
        return;
    }
    const int error = errno;
    if (error == EINPROGRESS || error == EINTR)
        return;
    const Clock::time_point now = Clock::now();
    if (const std::optional<IcmpReport> report = readIcmpReport(slot.fd)) {
        slot.result.icmpType = report->type;
        slot.result.icmpCode = report->code;
        slot.result.error = error;
        const Outcome outcome = outcomeOfIcmp(*report, destination.text);
        finish(slot, outcome, now, outcome == Outcome::reached ? destination.text : report->sender, true);
        return;
    }
    finishWithError(slot, error, now, destination.text);
}

int millisecondsUntil(Clock::time_point when, Clock::time_point now)
{
    const double ms = std::ceil(millisecondsBetween(now, when));
    if (!(ms > 0))
        return 0;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// A silent hop with a farther hop answered waits at most nearFactor times the round trip of the
// nearest such answer (at least nearFloor), counted from its own start.
void shortenWaitsBehindAnswers(std::deque<Slot> &pending, const TracerouteProber::Options &options)
{
    const Slot *later = nullptr;
    for (size_t i = pending.size(); i-- > 0;) {
        Slot &slot = pending[i];
        if (slot.done) {
            if (slot.result.latencyMs && std::isfinite(*slot.result.latencyMs))
                later = &slot;
            continue;
        }
        if (!later)
            continue;
        const double waitMs = std::max(options.nearFactor * *later->result.latencyMs,
            static_cast<double>(std::max(options.nearFloor.count(), std::chrono::milliseconds::rep(0))));
        if (!(waitMs < 1e9))
            continue;
        const auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(waitMs));
        slot.deadline = std::min(slot.deadline, slot.start + wait);
    }
}

} // namespace

void TracerouteProber::prepareArrivalTimes()
{
    // Stamping is switched on when a socket first asks and off when the last one that asked is
    // closed; probe sockets come and go, so this one asks and stays. It never sends or receives.
    static const int keeper = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0)
            setOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);
        return fd;
    }();
    (void)keeper;
}

TracerouteProber::Cancellation::Cancellation() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TracerouteProber::Cancellation::~Cancellation()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TracerouteProber::Cancellation::cancel()
{
    if (cancelled_.exchange(true))
        return;
    if (fd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }
}

bool TracerouteProber::Cancellation::isCancelled() const { return cancelled_.load(); }

std::vector<TracerouteProber::Probe> TracerouteProber::trace(const NameResolver::Address &target,
    const Options &options, const Observer &observer, const Cancellation *cancellation)
{
    prepareArrivalTimes();
    std::vector<Probe> reported;
    const int first = std::max(options.firstHop, 1);
    const int last = std::min(options.maxHops, 255);
    if (first > last || (target.family() != AF_INET && target.family() != AF_INET6))
        return reported;
    const auto isCancelled = [cancellation] { return cancellation && cancellation->isCancelled(); };
    if (isCancelled())
        return reported;

    const NameResolver::Address destination = NameResolver::withPort(target, options.port);
    const std::chrono::milliseconds timeout = std::max(options.timeout, std::chrono::milliseconds(0));
    const size_t window = static_cast<size_t>(std::max(options.maxInFlight, 1));
    const auto stagger = std::max(options.stagger, std::chrono::milliseconds(0));

    std::deque<Slot> pending; // started hops not yet reported, in hop order (pending[i] is hop lowest + i)
    int nextToStart = first;
    int lastNeeded = last; // a final answer at a hop makes the hops behind it pointless
    int announced = first - 1;
    bool cancelled = false;
    Clock::time_point lastStart;

    const auto announce = [&](int ttl) {
        while (announced < ttl) {
            ++announced;
            if (observer.probing)
                observer.probing(announced);
        }
    };
    const auto dropFrom = [&](size_t index) {
        for (size_t i = index; i < pending.size(); ++i)
            closeSocket(pending[i].fd);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(std::min(index, pending.size())), pending.end());
    };
    // After a final answer at pending[index], nothing behind it matters.
    const auto noteFinal = [&](size_t index) {
        lastNeeded = std::min(lastNeeded, pending[index].result.ttl);
        dropFrom(index + 1);
        nextToStart = std::min(nextToStart, lastNeeded + 1);
    };

    for (;;) {
        // Report every answered hop at the front, in order.
        while (!pending.empty() && pending.front().done) {
            const Probe result = pending.front().result;
            pending.pop_front();
            announce(result.ttl);
            reported.push_back(result);
            if (observer.hop)
                observer.hop(result);
            if (result.isFinal() || result.ttl >= lastNeeded || cancelled) {
                dropFrom(0);
                return reported;
            }
        }

        // Start further hops: the next one as soon as the one before it answered, else after the
        // stagger, never more than `window` hops ahead of the one the run waits for.
        if (!cancelled) {
            while (nextToStart <= lastNeeded && pending.size() < window) {
                const bool previousAnswered = pending.empty() || pending.back().done;
                if (!previousAnswered && Clock::now() - lastStart < stagger)
                    break;
                pending.emplace_back();
                start(pending.back(), nextToStart++, destination, timeout);
                lastStart = Clock::now();
                if (pending.back().done && pending.back().result.isFinal())
                    noteFinal(pending.size() - 1);
            }
        }
        if (pending.empty())
            return reported;
        announce(pending.front().result.ttl);
        if (pending.front().done)
            continue;

        // Wait for answers, the next time-out, the next stagger or a cancel.
        std::vector<pollfd> fds;
        std::vector<size_t> owners;
        Clock::time_point wake = Clock::time_point::max();
        for (size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].done)
                continue;
            fds.push_back({pending[i].fd, POLLOUT, 0});
            owners.push_back(i);
            wake = std::min(wake, pending[i].deadline);
        }
        if (!cancelled && nextToStart <= lastNeeded && pending.size() < window && !pending.back().done)
            wake = std::min(wake, lastStart + stagger);
        const bool watchCancel = cancellation && cancellation->fd() >= 0 && !cancelled;
        if (watchCancel)
            fds.push_back({cancellation->fd(), POLLIN, 0});
        int waitMs = millisecondsUntil(wake, Clock::now());
        if (cancellation && cancellation->fd() < 0 && !cancelled)
            waitMs = std::min(waitMs, 50); // no eventfd: look at the flag now and then
        const int ready = ::poll(fds.data(), fds.size(), waitMs);
        if (ready < 0 && errno != EINTR) {
            for (Slot &slot : pending)
                if (!slot.done)
                    finishWithError(slot, errno, Clock::now(), destination.text);
            continue;
        }

        if (!cancelled && isCancelled()) {
            cancelled = true;
            dropFrom(1); // only the hop being waited for is still reported
        }
        std::optional<size_t> firstFinal;
        for (size_t k = 0; k < owners.size() && ready > 0; ++k) {
            const size_t i = owners[k];
            if (i >= pending.size() || fds[k].revents == 0 || pending[i].done)
                continue;
            if (settle(pending[i], fds[k].revents, destination.text) && pending[i].result.isFinal())
                firstFinal = std::min(firstFinal.value_or(i), i);
        }
        if (options.nearFactor > 0)
            shortenWaitsBehindAnswers(pending, options);
        // A hop whose time is up may have been answered while this thread was not looking (a busy
        // machine): its socket is asked once more before the hop counts as silent.
        const Clock::time_point now = Clock::now();
        std::vector<pollfd> due;
        std::vector<size_t> dueOwners;
        for (size_t i = 0; i < pending.size(); ++i) {
            if (!pending[i].done && now >= pending[i].deadline) {
                due.push_back({pending[i].fd, POLLOUT, 0});
                dueOwners.push_back(i);
            }
        }
        if (!due.empty() && ::poll(due.data(), due.size(), 0) > 0) {
            for (size_t k = 0; k < due.size(); ++k) {
                const size_t i = dueOwners[k];
                if (due[k].revents != 0 && settle(pending[i], due[k].revents, destination.text) && pending[i].result.isFinal())
                    firstFinal = std::min(firstFinal.value_or(i), i);
            }
        }
        for (const size_t i : dueOwners)
            if (!pending[i].done)
                finish(pending[i], Outcome::timedOut, now, QString(), false);
        if (firstFinal && *firstFinal < pending.size())
            noteFinal(*firstFinal);
    }
}

TracerouteProber::Probe TracerouteProber::probe(const NameResolver::Address &target, int ttl, quint16 port,
    std::chrono::milliseconds timeout, const Cancellation *cancellation)
{
    Options options;
    options.port = port;
    options.firstHop = ttl;
    options.maxHops = ttl;
    options.timeout = timeout;
    options.maxInFlight = 1;
    std::vector<Probe> probes = trace(target, options, {}, cancellation);
    if (!probes.empty())
        return probes.front();
    Probe none;
    none.ttl = ttl;
    none.outcome = Outcome::failed;
    return none;
}

QString text(TracerouteProber::Outcome outcome)
{
    switch (outcome) {
    case TracerouteProber::Outcome::timeExceeded:
        return QStringLiteral("time exceeded");
    case TracerouteProber::Outcome::reached:
        return QStringLiteral("reached");
    case TracerouteProber::Outcome::unreachable:
        return QStringLiteral("unreachable");
    case TracerouteProber::Outcome::timedOut:
        return QStringLiteral("timed out");
    case TracerouteProber::Outcome::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

} // namespace tesmar
