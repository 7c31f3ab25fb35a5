#include "Insight/AffectedMetric.h"

#include "Insight/RecordJson.h"

namespace tesmar {

QString text(AffectedMetric::MetricTrend trend)
{
    switch (trend) {
    case AffectedMetric::MetricTrend::improving: return QStringLiteral("Improving");
    case AffectedMetric::MetricTrend::stable: return QStringLiteral("Stable");
    case AffectedMetric::MetricTrend::degrading: return QStringLiteral("Degrading");
    }
    return {};
}

QJsonObject AffectedMetric::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("metricName"), metricName);
    o.insert(QStringLiteral("baselineValue"), baselineValue);
    o.insert(QStringLiteral("currentValue"), currentValue);
    o.insert(QStringLiteral("deviation"), deviation);
    o.insert(QStringLiteral("trend"), text(trend));
    return o;
}

std::optional<AffectedMetric> AffectedMetric::fromJson(const QJsonObject &o)
{
    using namespace json;
    AffectedMetric m;
    const bool ok = required(readUuid(o, QStringLiteral("id")), m.id)
        && required(readString(o, QStringLiteral("metricName")), m.metricName)
        && required(readDouble(o, QStringLiteral("baselineValue")), m.baselineValue)
        && required(readDouble(o, QStringLiteral("currentValue")), m.currentValue)
        && required(readDouble(o, QStringLiteral("deviation")), m.deviation)
        && requiredEnum(o, QStringLiteral("trend"), m.trend);
    if (!ok)
        return std::nullopt;
    return m;
}

} // namespace tesmar
