#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "Platform/WiFiSecurity.h"

namespace tesmar {

// One network (one access point) seen by a Wi-Fi scan, from the kernel's scan results or from
// NetworkManager. Everything the source did not report is absent.
struct WiFiScanEntry {
    std::optional<QString> bssid;        // "aa:bb:cc:dd:ee:ff", lower case
    std::optional<QByteArray> ssid;      // raw bytes; absent for a hidden network
    std::optional<int> signalDbm;        // received signal in dBm
    std::optional<int> signalPercent;    // 0–100, where the source gives only a relative level
    std::optional<int> frequencyMHz;
    WiFiSecurity::Elements security;
    bool associated = false;             // the access point this computer is associated with

    bool operator==(const WiFiScanEntry &) const = default;
};

} // namespace tesmar
