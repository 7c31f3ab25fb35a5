#pragma once

#include <array>
#include <optional>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Utilities/EnumText.h"

namespace tesmar {

// A measurement that moved away from its usual value during an incident.
struct AffectedMetric {
    enum class MetricTrend { improving, stable, degrading };

    QUuid id;
    QString metricName;
    double baselineValue = 0;
    double currentValue = 0;
    double deviation = 0;
    MetricTrend trend = MetricTrend::stable;

    bool operator==(const AffectedMetric &) const = default;

    // {"id", "metricName", "baselineValue", "currentValue", "deviation", "trend"}, all required.
    QJsonObject toJson() const;
    static std::optional<AffectedMetric> fromJson(const QJsonObject &object);
};

template <> struct EnumCases<AffectedMetric::MetricTrend> {
    static constexpr std::array values{AffectedMetric::MetricTrend::improving, AffectedMetric::MetricTrend::stable,
        AffectedMetric::MetricTrend::degrading};
};

// "Improving", "Stable", "Degrading".
QString text(AffectedMetric::MetricTrend trend);

} // namespace tesmar
