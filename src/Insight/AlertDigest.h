#pragma once

#include <array>
#include <map>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QUuid>

#include "Insight/CauseCategory.h"
#include "Insight/DigestEvent.h"
#include "Insight/DigestPeriod.h"
#include "Models/Severity.h"
#include "Utilities/Date.h"
#include "Utilities/EnumText.h"

namespace tesmar {

// The network's behaviour over one day or one week in one record: counts, downtime, the dominant
// causes and severities, the worst stretches, the significant events and the trend against the
// period before. (Nothing makes digests yet: the record waits for its producer.)
struct AlertDigest {
    enum class DigestType { daily, weekly };
    enum class DigestTrend { improving, stable, degrading };

    QUuid id;
    Date periodStart;
    Date periodEnd;
    DigestType digestType = DigestType::daily;
    Date generatedAt;
    int totalIncidents = 0;
    int totalEvents = 0;
    int dropsCount = 0;
    int dipsCount = 0;
    double totalDowntimeSeconds = 0;
    double longestIncidentSeconds = 0;
    std::map<CauseCategory, int> causeDistribution;
    std::optional<CauseCategory> topCause;
    std::map<Severity, int> severityDistribution;
    std::vector<DigestPeriod> worstPeriods;
    std::vector<DigestEvent> significantEvents;
    DigestTrend trend = DigestTrend::stable;
    std::optional<double> comparedToPrevious;

    bool operator==(const AlertDigest &) const = default;

    // Every field by its name; "topCause" and "comparedToPrevious" are optional, all others
    // required. The two distributions are flat arrays: key text, count, key text, count, ...
    QJsonObject toJson() const;
    static std::optional<AlertDigest> fromJson(const QJsonObject &object);
};

template <> struct EnumCases<AlertDigest::DigestType> {
    static constexpr std::array values{AlertDigest::DigestType::daily, AlertDigest::DigestType::weekly};
};

template <> struct EnumCases<AlertDigest::DigestTrend> {
    static constexpr std::array values{AlertDigest::DigestTrend::improving, AlertDigest::DigestTrend::stable,
        AlertDigest::DigestTrend::degrading};
};

QString text(AlertDigest::DigestType type);   // "Daily", "Weekly"
QString text(AlertDigest::DigestTrend trend); // "Improving", "Stable", "Degrading"

} // namespace tesmar
