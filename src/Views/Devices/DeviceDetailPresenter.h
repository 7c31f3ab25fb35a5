#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QUrl>

#include "Services/NetworkScannerService.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// The detail side of the Devices tab for one device: a header with type, name and online state,
// the network information rows, the open ports with their service names, and the quick actions.
struct DeviceDetailModel {
    struct Row {
        QString label;
        QString value;
        bool isMono = false;
        NamedColor valueColor;
        bool operator==(const Row &) const = default;
    };
    struct Port {
        QString number;      // "8080"
        QString serviceName; // "HTTP Alt", "Unknown"
        bool operator==(const Port &) const = default;
    };
    struct Action {
        enum class Kind { openUrl, copyAddress };
        QString title; // "Open Web", "SSH", "Copy IP"
        QString icon;  // "safari", "terminal", "doc.on.doc"
        Kind kind = Kind::copyAddress;
        QUrl url;      // openUrl: built from the device's IPv4 address only
        QString text;  // copyAddress: the address
        bool operator==(const Action &) const = default;
    };

    // Header
    QString typeIcon;
    NamedColor typeColor;
    QString name;
    std::optional<QString> currentDeviceBadge; // "This Computer"
    QString typeName;
    QString statusText; // "Online", "Offline"
    NamedColor statusColor;

    QString infoTitle; // "Network Information"
    QString infoIcon;  // "network"
    std::vector<Row> rows;

    std::optional<QString> portsTitle; // "Open Ports (3)"; absent without open ports
    QString portsIcon;                 // "bolt.horizontal"
    std::vector<Port> ports;           // ascending

    QString actionsTitle; // "Quick Actions"
    QString actionsIcon;  // "bolt"
    std::vector<Action> actions;
    // Under the actions, after an address that no application opened: what happened.
    std::optional<QString> actionNotice;

    bool operator==(const DeviceDetailModel &) const = default;
};

// The prompt shown while no device is selected.
struct EmptyDetailModel {
    QString icon;  // "arrow.left.circle"
    QString title; // "Select a Device"
    QString text;  // "Click on a device from the list\nto view its details"
    bool operator==(const EmptyDetailModel &) const = default;
};

class DeviceDetailPresenter {
public:
    using Device = NetworkScannerService::NetworkDevice;

    DeviceDetailPresenter() = delete;

    static DeviceDetailModel present(const Device &device);
    static EmptyDetailModel emptyDetail();

    // "scheme://a.b.c.d" for a device whose address is dotted IPv4; nothing otherwise. A host
    // name never goes into the address handed to the desktop.
    static std::optional<QUrl> deviceUrl(const QString &scheme, const QString &ipAddress);
    // "No application on this computer opened ssh://192.168.1.20."
    static QString openFailedNotice(const QUrl &url);
};

} // namespace tesmar
