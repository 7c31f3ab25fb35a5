#include "Services/NetworkMonitorService.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QByteArray>
#include <QSocketNotifier>
#include <QTextStream>

#include "Platform/NetlinkRouteState.h"

namespace tesmar {

namespace {

void logLine(const QString &line) { QTextStream(stdout) << line << Qt::endl; }

// Without rtnetlink: one reading of the routing table and the interface flags.
NetworkMonitorService::Path pathWithoutNetlink()
{
    NetworkMonitorService::Path path;
    const auto route = NetworkInterfaces::defaultRoute();
    if (!route)
        return path;
    const auto address = NetworkInterfaces::ipv4Address(route->interfaceName, route->preferredSource);
    if (!address || !(address->flags & IFF_UP) || !(address->flags & IFF_RUNNING))
        return path;
    const NetworkInterfaces::Kind kind = NetworkInterfaces::kind(route->interfaceName);
    path.satisfied = true;
    path.interfaceName = route->interfaceName;
    path.type = NetworkMonitorService::connectionType(kind);
    path.expensive = kind == NetworkInterfaces::Kind::cellular;
    return path;
}

} // namespace

// Follows rtnetlink on the owner's thread: a socket subscribed to link changes and to the address
// and route changes of IPv4 and IPv6, drained whenever it is readable. The state starts from a dump taken after subscribing,
// so no change is lost in between; when the kernel reports that notifications were dropped
// (ENOBUFS) the state is dumped afresh. A path is reported when it differs from the last one.
class NetworkMonitorService::Watcher {
public:
    explicit Watcher(NetworkMonitorService *service) : service_(service) {}

    ~Watcher()
    {
        delete notifier_;
        if (fd_ >= 0)
            ::close(fd_);
    }

    // False (with errno set) when rtnetlink cannot be used.
    bool start()
    {
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0)
            return false;
        const int receiveBuffer = 1 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            errno = error;
            return false;
        }
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, service_, [this] { onReadable(); });
        resync();
        report();
        return true;
    }

private:
    void resync()
    {
        if (std::optional<NetlinkRouteState> snapshot = NetlinkRouteState::snapshot())
            state_ = std::move(*snapshot);
        else
            logLine(QStringLiteral("[NetworkMonitor] Could not read the routing state"));
    }

    void onReadable()
    {
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        bool lostMessages = false;
        for (;;) {
            sockaddr_nl sender{};
            socklen_t senderLength = sizeof sender;
            const ssize_t received = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                reinterpret_cast<sockaddr *>(&sender), &senderLength);
            if (received < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ENOBUFS) {
                    lostMessages = true;
                    continue;
                }
                break; // EAGAIN: drained
            }
            if (received == 0)
                break;
            if (senderLength < sizeof(sockaddr_nl) || sender.nl_pid != 0)
                continue; // only the kernel's notifications count
            state_.apply(QByteArrayView(buffer.constData(), received));
        }
        if (lostMessages)
            resync();
        report();
    }

    void report()
    {
        const Path path = pathFrom(state_, [](const QString &name) { return NetworkInterfaces::kind(name); });
        if (reported_ && *reported_ == path)
            return;
        reported_ = path;
        service_->handlePathUpdate(path);
    }

    NetworkMonitorService *service_;
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    NetlinkRouteState state_;
    std::optional<Path> reported_;
};

NetworkMonitorService::NetworkMonitorService(TimeProviding &clock, QObject *parent) : QObject(parent), clock_(clock) {}

NetworkMonitorService::~NetworkMonitorService() = default;

void NetworkMonitorService::start()
{
    if (watcher_)
        return;
    watcher_ = std::make_unique<Watcher>(this);
    if (!watcher_->start()) {
        const int error = errno;
        watcher_.reset();
        logLine(QStringLiteral("[NetworkMonitor] Cannot follow network changes: ")
            + QString::fromLocal8Bit(std::strerror(error)));
        handlePathUpdate(pathWithoutNetlink());
    }
}

QString NetworkMonitorService::connectionTypeText() const { return text(connectionType_); }

void NetworkMonitorService::handlePathUpdate(const Path &path)
{
    const bool wasConnected = isConnected_;

    isConnected_ = path.satisfied;
    emit isConnectedChanged();
    isExpensive_ = path.expensive;
    emit isExpensiveChanged();
    isConstrained_ = path.constrained;
    emit isConstrainedChanged();
    currentPath_ = path;
    emit currentPathChanged();
    connectionType_ = path.type;
    emit connectionTypeChanged();

    if (pathChanges_.size() >= historyLimit)
        pathChanges_.pop_front();
    pathChanges_.emplace_back(clock_.now(), path);

    if (isConnected_ != wasConnected) {
        logLine(QStringLiteral("[NetworkMonitor] Network ") + (isConnected_ ? QStringLiteral("connected") : QStringLiteral("disconnected"))
            + QStringLiteral(" via ") + text(connectionType_));
    }
}

NetworkMonitorService::Path NetworkMonitorService::pathFrom(const NetlinkRouteState &state, const KindLookup &kindOf)
{
    Path path;
    const std::optional<NetlinkRouteState::UsableRoute> usable = state.usableDefaultRoute();
    if (!usable)
        return path;
    const NetworkInterfaces::Kind kind = kindOf ? kindOf(usable->link.name) : NetworkInterfaces::Kind::other;
    path.satisfied = true;
    path.interfaceName = usable->link.name;
    path.type = connectionType(kind);
    path.expensive = kind == NetworkInterfaces::Kind::cellular;
    return path;
}

NetworkMonitorService::ConnectionType NetworkMonitorService::connectionType(NetworkInterfaces::Kind kind)
{
    switch (kind) {
    case NetworkInterfaces::Kind::wifi:
        return ConnectionType::wifi;
    case NetworkInterfaces::Kind::cellular:
        return ConnectionType::cellular;
    case NetworkInterfaces::Kind::ethernet:
        return ConnectionType::wired;
    default:
        return ConnectionType::unknown;
    }
}

} // namespace tesmar
