#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "Platform/TcpConnector.h"
#include "Services/PingResult.h"

namespace tesmar {

// Reachability of a host by TCP connection: success when the host answers, by accepting the
// connection or by refusing it (a refusal proves the host is there). Unreachable, failed and
// timed-out attempts are failures. Nothing is sent over the connection.
class PingService : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const PingResult &)>;

    explicit PingService(QObject *parent = nullptr);

    // Probes a target as the settings hold it (a host name or an address; an IPv6 address bare or
    // in brackets) on the port chosen by `port(target)`. The completion runs exactly once, on this
    // object's thread, from the event loop; never after this object is destroyed. `timeout` in
    // seconds (not finite or not positive: times out at once; at most one hour). `watching`: what
    // the probe notes of the way its packets went besides the answer.
    void ping(const QString &target, double timeout, Completion completion,
        const TcpConnector::Watching &watching = {});
    // The same on a given port (the tools' probes).
    void ping(const QString &host, quint16 port, double timeout, Completion completion,
        const TcpConnector::Watching &watching = {});

    // The port a target is probed on, the same rule for both families, bare or in brackets: 80 for
    // the private ranges, where a home network's router or server is (IPv4 hosts whose text begins
    // with "192.168.", "10." or "172.", IPv6 unique local addresses, fc00::/7); 443 for every other
    // host, names included.
    static quint16 port(const QString &target);
    // The host a target names: an IPv6 address without its brackets, anything else as it is.
    static QString host(const QString &target);
    // Where a target is probed, as "host:port" ("1.1.1.1:443", "[2606:4700::1111]:443").
    static QString endpoint(const QString &target);

    // How one connection attempt reads as a probe result.
    static PingResult result(const TcpConnector::Result &attempt);

    // Seconds as a time-out for the connector.
    static std::chrono::milliseconds timeoutFromSeconds(double seconds);
};

} // namespace tesmar
