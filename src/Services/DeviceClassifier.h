#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Services/NetworkScannerService.h"

namespace tesmar {

// Guesses what a discovered device is and who made it, from fixed tables. Pure functions of their
// arguments; any thread.
class DeviceClassifier {
public:
    using DeviceType = NetworkScannerService::DeviceType;

    // From a swept host: host-name keywords first (lower-cased substring match, groups in order),
    // then the open ports, then the hardware address (an Apple prefix with no open port: phone; a
    // Raspberry Pi prefix: IoT device); else unknown.
    static DeviceType inferDeviceType(const std::vector<int> &openPorts, const std::optional<QString> &hostname,
        const std::optional<QString> &macAddress);

    // From a browsed service type, matched exactly ("_ipp._tcp" → printer); else unknown.
    static DeviceType inferDeviceTypeFromService(const QString &serviceType);

    // The manufacturer for the OUI prefix of a hardware address; absent when the table has none.
    static std::optional<QString> lookupVendor(const QString &macAddress);

    // The first three colon-separated pieces of the upper-cased address, not padded: "0:3:93"
    // stays as it is and matches no table entry.
    static QString ouiPrefix(const QString &macAddress);
};

} // namespace tesmar
