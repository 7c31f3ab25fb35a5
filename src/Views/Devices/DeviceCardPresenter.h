#pragma once

#include <optional>

#include <QString>
#include <QUuid>

#include "Services/NetworkScannerService.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// One entry of the device list: type tile, name (with a star for this computer), address, open
// port count, response time, type name and the online dot.
struct DeviceCardModel {
    QUuid id;
    QString ipAddress;
    QString name;                       // the host name, else the address
    bool showsCurrentDeviceStar = false;
    std::optional<QString> openPortCount; // "3"; absent when no port is open
    std::optional<QString> responseText;  // "12ms"; absent without a response time
    NamedColor responseColor;
    QString typeName; // "Router"
    QString typeIcon; // "wifi.router"
    NamedColor typeColor;
    NamedColor onlineColor;
    bool isSelected = false;

    bool operator==(const DeviceCardModel &) const = default;
};

// The colours and texts of a device card, shared with the detail panel.
class DeviceCardPresenter {
public:
    using Device = NetworkScannerService::NetworkDevice;
    using DeviceType = NetworkScannerService::DeviceType;

    DeviceCardPresenter() = delete;

    static DeviceCardModel present(const Device &device, bool isSelected);

    // The type's colour role: routers purple, computers blue, phones green, TVs orange, IoT teal,
    // printers grey, NAS indigo, cameras red, game consoles pink, unknown the secondary text.
    static NamedColor deviceColor(DeviceType type);
    // Below 30 ms good, below 100 ms warning, anything else (NaN included) bad.
    static NamedColor responseTimeColor(double milliseconds);
    // The host name when present, else the address.
    static QString displayName(const Device &device);
    // A response time to show: absent when missing or not a finite number.
    static std::optional<double> shownResponseTime(const Device &device);
};

} // namespace tesmar
