#include "Platform/TcpConnector.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "Platform/NameLookup.h"
#include "Platform/SocketErrorQueue.h"

namespace tesmar {

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = TcpConnector::Outcome;
using Result = TcpConnector::Result;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A connection's packets as routing sees them, read from its socket after connect().
RouteLookup::Flow flowOf(int fd, const NameResolver::Address &destination)
{
    RouteLookup::Flow flow;
    flow.destination = destination.text;
    flow.protocol = IPPROTO_TCP;
    if (destination.family() == AF_INET)
        flow.destinationPort = ntohs(reinterpret_cast<const sockaddr_in *>(&destination.storage)->sin_port);
    else if (destination.family() == AF_INET6)
        flow.destinationPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&destination.storage)->sin6_port);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 && local.ss_family == destination.family()) {
        bool bound = false;
        if (local.ss_family == AF_INET) {
            const auto *v4 = reinterpret_cast<const sockaddr_in *>(&local);
            flow.sourcePort = ntohs(v4->sin_port);
            bound = v4->sin_addr.s_addr != htonl(INADDR_ANY);
        } else {
            const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&local);
            flow.sourcePort = ntohs(v6->sin6_port);
            bound = !IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr);
        }
        if (bound) {
            const QString text = NameResolver::numericText(reinterpret_cast<const sockaddr *>(&local), length);
            if (!text.isEmpty())
                flow.source = text;
        }
    }
    quint32 mark = 0;
    socklen_t markLength = sizeof mark;
    if (::getsockopt(fd, SOL_SOCKET, SO_MARK, &mark, &markLength) == 0 && markLength == sizeof mark)
        flow.mark = mark;
    return flow;
}

// The sender of the first ICMP error on a socket's error queue (IP_RECVERR), as numeric text with
// its zone when link-local; the queue is emptied.
std::optional<QString> icmpErrorSender(int fd)
{
    std::optional<QString> sender;
    for (const SocketErrorQueue::Entry &entry : SocketErrorQueue::take(fd, 8)) {
        if (!entry.isIcmp() || sender)
            continue;
        if (QString text = entry.senderText(); !text.isEmpty())
            sender = std::move(text);
    }
    return sender;
}

// One non-blocking connect() to one address.
struct Started {
    int fd = -1;             // open while the handshake is in progress, or connected when kept
    bool connected = false;  // finished at once (the socket is closed unless kept)
    int error = 0;           // errno when it failed at once
    std::optional<RouteLookup::Flow> flow; // absent when no socket was made
    std::optional<RouteLookup::Route> route; // watched attempts: asked right after connect()
};

// Notes what a watched attempt asks for once connect() has been called.
void watch(Started &started, const TcpConnector::Watching *watching)
{
    if (!watching || !watching->route || !started.flow)
        return;
    started.route = watching->routeOf ? watching->routeOf(*started.flow) : RouteLookup::routeOf(*started.flow);
}

Started startConnect(const NameResolver::Address &address, bool keep = false,
    const TcpConnector::Watching *watching = nullptr)
{
    Started started;
    const int fd = ::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        started.error = errno;
        return started;
    }
    if (watching && watching->icmpErrors) {
        const int on = 1;
        if (address.family() == AF_INET6)
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
        else
            ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    }
    if (::connect(fd, address.sockAddr(), address.length) == 0) {
        started.flow = flowOf(fd, address);
        watch(started, watching);
        if (keep)
            started.fd = fd;
        else
            ::close(fd);
        started.connected = true;
        return started;
    }
    const int error = errno;
    started.flow = flowOf(fd, address);
    if (error == EINPROGRESS || error == EINTR) {
        watch(started, watching);
        started.fd = fd;
        return started;
    }
    ::close(fd);
    started.error = error;
    return started;
}

int pendingError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return errno;
    return error;
}

Result makeResult(Outcome outcome, int error, Clock::time_point start, const QString &address,
    const std::optional<RouteLookup::Flow> &flow = std::nullopt, const std::optional<RouteLookup::Route> &route = std::nullopt)
{
    Result result;
    result.outcome = outcome;
    result.error = outcome == Outcome::connected || outcome == Outcome::timedOut ? 0 : error;
    result.elapsedMs = millisecondsSince(start);
    result.address = address;
    result.flow = flow;
    result.route = route;
    return result;
}

Result resolutionFailure(int status, Clock::time_point start)
{
    Result result;
    result.outcome = Outcome::failed;
    result.resolverStatus = status != 0 ? status : EAI_NONAME;
    result.elapsedMs = millisecondsSince(start);
    return result;
}

// One asynchronous attempt. Lives on the caller's thread and deletes itself once it has reported.
class Attempt final : public QObject {
public:
    Attempt(QObject *context, std::chrono::milliseconds timeout, TcpConnector::SocketCompletion completion,
        bool keepSocket = false, TcpConnector::Watching watching = {})
        : context_(context), guarded_(context != nullptr), completion_(std::move(completion)), keepSocket_(keepSocket),
          watching_(std::move(watching)),
          start_(Clock::now()),
          timeout_(std::max<std::chrono::milliseconds>(timeout, std::chrono::milliseconds(0)))
    {
        Q_ASSERT_X(!context || context->thread() == thread(), "TcpConnector::connect",
            "the context must live on the calling thread");
        if (context)
            QObject::connect(context, &QObject::destroyed, this, [this] { cancel(); });
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { onTimeout(); });
        timer_.start(timeout_);
    }

    ~Attempt() override
    {
        closeSocket();
        closeKept();
    }

    void startWithHost(const QString &host, quint16 port)
    {
        port_ = port;
        NameResolver::Answer numeric = NameResolver::numeric(host);
        if (numeric.ok()) {
            addresses_ = std::move(numeric.addresses);
            tryNext();
            return;
        }
        // Bounded like every lookup of the probes; the attempt's own timer reports a time-out.
        NameLookup::shared().lookup(host, timeout_, this, [this](const NameLookup::Result &result) {
            if (!result.timedOut)
                onResolved(result.answer);
        });
    }

    void startWithAddress(const NameResolver::Address &address, quint16 port)
    {
        port_ = port;
        addresses_.push_back(address);
        tryNext();
    }

    void cancel()
    {
        completion_ = nullptr;
        if (!finished_) {
            finished_ = true;
            timer_.stop();
            closeSocket();
        }
        closeKept();
        deleteLater();
    }

private:
    void onResolved(NameResolver::Answer answer)
    {
        if (finished_)
            return;
        if (!answer.ok()) {
            finish(resolutionFailure(answer.status, start_));
            return;
        }
        addresses_ = std::move(answer.addresses);
        tryNext();
    }

    void tryNext()
    {
        while (!finished_ && next_ < addresses_.size()) {
            const NameResolver::Address address = NameResolver::withPort(addresses_[next_++], port_);
            const Started started = startConnect(address, keepSocket_, &watching_);
            if (started.connected) {
                kept_ = started.fd;
                finish(makeResult(Outcome::connected, 0, start_, address.text, started.flow, started.route));
                return;
            }
            if (started.fd >= 0) {
                fd_ = started.fd;
                currentAddress_ = address.text;
                currentFlow_ = started.flow;
                currentRoute_ = started.route;
                notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
                QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { onWritable(); });
                return;
            }
            if (!recordFailure(started.error, address.text, started.flow))
                return;
        }
        if (!finished_)
            finish(last_);
    }

    // Keeps a failed address's outcome; finishes at once on a refusal. False when finished.
    bool recordFailure(int error, const QString &address, const std::optional<RouteLookup::Flow> &flow,
        const std::optional<RouteLookup::Route> &route = std::nullopt)
    {
        const Outcome outcome = TcpConnector::outcomeForError(error);
        last_ = makeResult(outcome, error, start_, address, flow, route);
        if (outcome == Outcome::refused || outcome == Outcome::timedOut) {
            finish(last_);
            return false;
        }
        return true;
    }

    void onWritable()
    {
        if (finished_ || fd_ < 0)
            return;
        // A handshake that completes after the time-out, even one the event loop hands over before
        // the timer's own event, did not come within it.
        if (Clock::now() - start_ >= timeout_) {
            onTimeout();
            return;
        }
        const int error = pendingError(fd_);
        if (error == EINPROGRESS || error == EALREADY || error == EINTR)
            return; // woken early; keep waiting
        const QString address = currentAddress_;
        const std::optional<RouteLookup::Flow> flow = currentFlow_;
        const std::optional<RouteLookup::Route> route = currentRoute_;
        if (error == 0 && keepSocket_) {
            kept_ = fd_;
            fd_ = -1;
        }
        if (error != 0)
            noteIcmpErrors();
        closeSocket();
        if (error == 0) {
            finish(makeResult(Outcome::connected, 0, start_, address, flow, route));
            return;
        }
        if (recordFailure(error, address, flow, route))
            tryNext();
    }

    void onTimeout()
    {
        if (finished_)
            return;
        // An error the kernel kept without ending the handshake is still on the queue.
        noteIcmpErrors();
        finish(makeResult(Outcome::timedOut, 0, start_, currentAddress_, currentFlow_, currentRoute_));
    }

    // Keeps the sender of the first ICMP error that met the socket in progress.
    void noteIcmpErrors()
    {
        if (!watching_.icmpErrors || fd_ < 0 || icmpErrorFrom_)
            return;
        icmpErrorFrom_ = icmpErrorSender(fd_);
    }

    void closeKept()
    {
        if (kept_ >= 0) {
            ::close(kept_);
            kept_ = -1;
        }
    }

    void closeSocket()
    {
        if (notifier_) {
            notifier_->setEnabled(false);
            notifier_->deleteLater();
            notifier_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // Records the outcome and reports it from the event loop, so a completion never runs inside
    // connect() and never twice.
    void finish(const Result &result)
    {
        if (finished_)
            return;
        finished_ = true;
        timer_.stop();
        closeSocket();
        result_ = result;
        result_.icmpErrorFrom = icmpErrorFrom_;
        QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
    }

    void deliver()
    {
        TcpConnector::SocketCompletion completion = std::move(completion_);
        completion_ = nullptr;
        const Result result = result_;
        const bool contextAlive = !guarded_ || !context_.isNull();
        deleteLater();
        if (!completion || !contextAlive) {
            closeKept();
            return;
        }
        const int fd = std::exchange(kept_, -1);
        completion(result, fd);
    }

    QPointer<QObject> context_;
    const bool guarded_;
    TcpConnector::SocketCompletion completion_;
    const bool keepSocket_;
    const TcpConnector::Watching watching_;
    int kept_ = -1; // the connected socket, until handed over
    const Clock::time_point start_;
    const std::chrono::milliseconds timeout_;
    QTimer timer_;
    std::vector<NameResolver::Address> addresses_;
    size_t next_ = 0;
    quint16 port_ = 0;
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QString currentAddress_;
    std::optional<RouteLookup::Flow> currentFlow_;
    std::optional<RouteLookup::Route> currentRoute_;
    std::optional<QString> icmpErrorFrom_;
    Result last_;
    Result result_;
    bool finished_ = false;
};

Result connectAddressesBlocking(const std::vector<NameResolver::Address> &addresses, quint16 port,
    Clock::time_point start, Clock::time_point deadline)
{
    Result last = makeResult(Outcome::failed, 0, start, QString());
    for (const NameResolver::Address &candidate : addresses) {
        const NameResolver::Address address = NameResolver::withPort(candidate, port);
        if (Clock::now() >= deadline)
            return makeResult(Outcome::timedOut, 0, start, address.text);
        const Started started = startConnect(address);
        if (started.connected)
            return makeResult(Outcome::connected, 0, start, address.text, started.flow);
        if (started.fd < 0) {
            last = makeResult(TcpConnector::outcomeForError(started.error), started.error, start, address.text,
                started.flow);
            if (last.outcome == Outcome::refused || last.outcome == Outcome::timedOut)
                return last;
            continue;
        }

        int error = EINPROGRESS;
        while (error == EINPROGRESS || error == EALREADY || error == EINTR) {
            const auto remaining = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
            if (remaining <= 0) {
                ::close(started.fd);
                return makeResult(Outcome::timedOut, 0, start, address.text, started.flow);
            }
            pollfd entry{started.fd, POLLOUT, 0};
            const int waitMs = static_cast<int>(std::min<double>(std::ceil(remaining), INT_MAX));
            const int ready = ::poll(&entry, 1, waitMs);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            if (ready == 0)
                continue; // the loop re-checks the deadline
            error = pendingError(started.fd);
        }
        ::close(started.fd);
        if (error == 0)
            return makeResult(Outcome::connected, 0, start, address.text, started.flow);
        last = makeResult(TcpConnector::outcomeForError(error), error, start, address.text, started.flow);
        if (last.outcome == Outcome::refused || last.outcome == Outcome::timedOut)
            return last;
    }
    return last;
}

} // namespace

void TcpConnector::Ticket::cancel()
{
    if (auto *attempt = static_cast<Attempt *>(attempt_.data()))
        attempt->cancel();
    attempt_.clear();
}

bool TcpConnector::Ticket::isPending() const { return !attempt_.isNull(); }

namespace {

TcpConnector::SocketCompletion withoutSocket(TcpConnector::Completion completion)
{
    return [completion = std::move(completion)](const Result &result, int) {
        if (completion)
            completion(result);
    };
}

} // namespace

TcpConnector::Ticket TcpConnector::connect(const QString &host, quint16 port, std::chrono::milliseconds timeout,
    QObject *context, Completion completion)
{
    return connect(host, port, timeout, context, std::move(completion), Watching{});
}

TcpConnector::Ticket TcpConnector::connect(const QString &host, quint16 port, std::chrono::milliseconds timeout,
    QObject *context, Completion completion, const Watching &watching)
{
    auto *attempt = new Attempt(context, timeout, withoutSocket(std::move(completion)), false, watching);
    attempt->startWithHost(host, port);
    return Ticket(attempt);
}

TcpConnector::Ticket TcpConnector::connect(const NameResolver::Address &address, quint16 port,
    std::chrono::milliseconds timeout, QObject *context, Completion completion)
{
    auto *attempt = new Attempt(context, timeout, withoutSocket(std::move(completion)));
    attempt->startWithAddress(address, port);
    return Ticket(attempt);
}

TcpConnector::Ticket TcpConnector::open(const NameResolver::Address &address, quint16 port,
    std::chrono::milliseconds timeout, QObject *context, SocketCompletion completion)
{
    auto *attempt = new Attempt(context, timeout, std::move(completion), true);
    attempt->startWithAddress(address, port);
    return Ticket(attempt);
}

TcpConnector::Result TcpConnector::connectBlocking(const QString &host, quint16 port, std::chrono::milliseconds timeout)
{
    const Clock::time_point start = Clock::now();
    NameResolver::Answer answer = NameResolver::numeric(host);
    if (!answer.ok())
        answer = NameResolver::lookup(host);
    if (!answer.ok())
        return resolutionFailure(answer.status, start);
    return connectAddressesBlocking(answer.addresses, port, start, start + timeout);
}

TcpConnector::Result TcpConnector::connectBlocking(const NameResolver::Address &address, quint16 port,
    std::chrono::milliseconds timeout)
{
    const Clock::time_point start = Clock::now();
    return connectAddressesBlocking({address}, port, start, start + timeout);
}

TcpConnector::Outcome TcpConnector::outcomeForError(int error)
{
    switch (error) {
    case 0:
        return Outcome::connected;
    case ECONNREFUSED:
        return Outcome::refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
        return Outcome::unreachable;
    case ETIMEDOUT:
        return Outcome::timedOut;
    default:
        return Outcome::failed;
    }
}

QString text(TcpConnector::Outcome outcome)
{
    switch (outcome) {
    case TcpConnector::Outcome::connected:
        return QStringLiteral("connected");
    case TcpConnector::Outcome::refused:
        return QStringLiteral("refused");
    case TcpConnector::Outcome::unreachable:
        return QStringLiteral("unreachable");
    case TcpConnector::Outcome::timedOut:
        return QStringLiteral("timed out");
    case TcpConnector::Outcome::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

} // namespace tesmar
