#pragma once

#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "Utilities/Date.h"

namespace tesmar {

// A provider's report card for one network: typical and 95th-percentile latency, loss, uptime, a
// 0 to 100 reliability score, and the hours of the day when the line is congested or at its best.
struct ISPHealthProfile {
    QString networkId;
    double baselineLatencyMs = 0;
    double latencyP95Ms = 0;
    double packetLossPercent = 0;
    double uptimePercent = 0;
    int reliabilityScore = 0;
    std::vector<int> peakCongestionHours; // hours of the day, 0 to 23, in the order given
    std::vector<int> offPeakHours;
    Date lastUpdated;
    int sampleCount = 0;

    // "A" for 90 to 100, "B" 80 to 89, "C" 70 to 79, "D" 60 to 69, "F" for anything else (also
    // above 100).
    QString reliabilityGrade() const;
    static QString grade(int score);

    // The hours as texts of the user's locale ("6PM, 7PM, 8PM" in English), joined with ", "; an
    // empty list gives an empty text.
    QString peakHoursDescription() const;
    QString offPeakHoursDescription() const;

    // One hour of the day on the 12-hour clock with the locale's AM/PM text, no space ("12AM",
    // "9AM", "12PM", "3PM" in English); an hour outside 0 to 23 as the number followed by ":00".
    static QString formatHour(int hour);

    bool operator==(const ISPHealthProfile &) const = default;

    // Every field by its name, all required.
    QJsonObject toJson() const;
    static std::optional<ISPHealthProfile> fromJson(const QJsonObject &object);
};

} // namespace tesmar
