#include "Views/Dashboard/ChartMetricType.h"

#include "Views/Components/ThemeColors.h"

namespace tesmar {

QString text(ChartMetricType type)
{
    switch (type) {
    case ChartMetricType::latency:
        return QStringLiteral("Latency");
    case ChartMetricType::packetLoss:
        return QStringLiteral("Packet Loss");
    case ChartMetricType::httpTime:
        return QStringLiteral("HTTP Time");
    case ChartMetricType::dnsTime:
        return QStringLiteral("DNS Time");
    }
    return {};
}

NamedColor color(ChartMetricType type)
{
    switch (type) {
    case ChartMetricType::latency:
        return ThemeColors::primaryPurple();
    case ChartMetricType::packetLoss:
        return ThemeColors::accentCoral();
    case ChartMetricType::httpTime:
        return ThemeColors::statusGood();
    case ChartMetricType::dnsTime:
        return ThemeColors::accentOrange();
    }
    return ThemeColors::primaryPurple();
}

QString unit(ChartMetricType type)
{
    return type == ChartMetricType::packetLoss ? QStringLiteral("%") : QStringLiteral("ms");
}

std::optional<double> value(ChartMetricType type, const NetworkMetric &metric)
{
    switch (type) {
    case ChartMetricType::latency:
        return metric.internetLatencyMs;
    case ChartMetricType::packetLoss:
        return metric.packetLossPercent;
    case ChartMetricType::httpTime:
        return metric.measuredHttpTimeMs();
    case ChartMetricType::dnsTime:
        return metric.measuredDnsTimeMs();
    }
    return std::nullopt;
}

} // namespace tesmar
