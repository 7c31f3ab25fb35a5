#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QObject>
#include <QString>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/ConnectionType.h"
#include "Platform/NetworkInterfaces.h"
#include "Utilities/Date.h"

namespace tesmar {

class NetlinkRouteState;

// What the system reports about the current network path, followed through rtnetlink.
// Satisfied = a default route over an interface that is up and has an address of its family: an
// IPv4 one, or on a network without one an IPv6 one (a global address).
class NetworkMonitorService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(QString connectionType READ connectionTypeText NOTIFY connectionTypeChanged)
    Q_PROPERTY(bool isExpensive READ isExpensive NOTIFY isExpensiveChanged)
    Q_PROPERTY(bool isConstrained READ isConstrained NOTIFY isConstrainedChanged)
public:
    using ConnectionType = tesmar::ConnectionType;

    // One observed path.
    struct Path {
        bool satisfied = false;
        QString interfaceName;         // of the default route, empty when none
        ConnectionType type = ConnectionType::unknown;
        bool expensive = false;        // cellular links
        bool constrained = false;
        bool operator==(const Path &) const = default;
    };

    explicit NetworkMonitorService(TimeProviding &clock = SystemTimeProvider::shared(), QObject *parent = nullptr);
    ~NetworkMonitorService() override;

    // Subscribes to link, address and route changes and reports the current path at once.
    virtual void start();

    bool isConnected() const { return isConnected_; }
    ConnectionType connectionType() const { return connectionType_; }
    QString connectionTypeText() const;
    bool isExpensive() const { return isExpensive_; }
    bool isConstrained() const { return isConstrained_; }
    std::optional<Path> currentPath() const { return currentPath_; }
    const std::deque<std::pair<Date, Path>> &pathChanges() const { return pathChanges_; }

    // Applies one path (main thread). Public so tests can script paths.
    void handlePathUpdate(const Path &path);

    // The path the kernel's state gives: satisfied when it has a usable default route
    // (NetlinkRouteState::usableDefaultRoute: IPv4 first, else IPv6); the type from that route's
    // interface's kind (Wi-Fi, cellular, Ethernet, else unknown); expensive on cellular.
    using KindLookup = std::function<NetworkInterfaces::Kind(const QString &interfaceName)>;
    static Path pathFrom(const NetlinkRouteState &state, const KindLookup &kindOf);
    static ConnectionType connectionType(NetworkInterfaces::Kind kind);

    static constexpr std::size_t historyLimit = 100;

signals:
    void isConnectedChanged();
    void connectionTypeChanged();
    void isExpensiveChanged();
    void isConstrainedChanged();
    void currentPathChanged();

private:
    class Watcher;
    TimeProviding &clock_;
    std::unique_ptr<Watcher> watcher_;
    bool isConnected_ = true;
    ConnectionType connectionType_ = ConnectionType::unknown;
    bool isExpensive_ = false;
    bool isConstrained_ = false;
    std::optional<Path> currentPath_;
    std::deque<std::pair<Date, Path>> pathChanges_;
};

} // namespace tesmar
