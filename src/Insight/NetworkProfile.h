#pragma once

#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Utilities/Date.h"

namespace tesmar {

// The settings that apply on a group of networks: which networks select it, factors for the
// detection thresholds, feature switches, notes and dates.
struct NetworkProfile {
    QUuid id;
    QString name;
    QString icon; // a symbol name
    bool isActive = false;
    bool autoSwitchEnabled = false;
    std::vector<QString> matchingSSIDs;
    std::vector<QString> matchingNetworkFingerprints;
    double latencyThresholdMultiplier = 1.0;
    double packetLossThresholdMultiplier = 1.0;
    double dropThresholdMultiplier = 1.0;
    bool enableAutoSpeedTest = false;
    bool enableNotifications = true;
    bool enableAutoTraceroute = false;
    bool travelModeEnabled = false;
    std::optional<QString> annotationNotes;
    Date createdAt;
    std::optional<Date> lastUsed;

    bool operator==(const NetworkProfile &) const = default;

    // Every field by its name; "annotationNotes" and "lastUsed" are left out when absent, all the
    // others are required.
    QJsonObject toJson() const;
    static std::optional<NetworkProfile> fromJson(const QJsonObject &object);
};

} // namespace tesmar
