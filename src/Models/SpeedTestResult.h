#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Models/SpeedTestTrigger.h"
#include "Utilities/Date.h"

namespace tesmar {

// The outcome of one speed test, successful or not.
struct SpeedTestResult {
    QUuid id;
    Date timestamp;
    std::optional<double> downloadSpeedMbps;
    std::optional<double> uploadSpeedMbps;
    std::optional<double> latencyMs;
    std::optional<double> jitterMs;
    std::optional<QString> serverName;
    std::optional<QString> serverLocation;
    double testDurationSeconds = 0;
    bool success = false;
    std::optional<QString> errorMessage;
    SpeedTestTrigger trigger = SpeedTestTrigger::manual;

    // "—", "94.3 Mbps" or "1.5 Gbps".
    QString downloadSpeedFormatted() const;
    QString uploadSpeedFormatted() const;

    bool operator==(const SpeedTestResult &) const = default;

    QJsonObject toJson() const;
    static std::optional<SpeedTestResult> fromJson(const QJsonObject &object);

    static QString formatSpeed(std::optional<double> mbps);
};

} // namespace tesmar
