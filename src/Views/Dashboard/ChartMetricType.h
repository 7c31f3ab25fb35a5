#pragma once

#include <array>
#include <optional>

#include <QString>

#include "Models/NetworkMetric.h"
#include "Utilities/EnumText.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// The measurement the metrics chart draws, in the order of its buttons. The text is the button's
// label.
enum class ChartMetricType { latency, packetLoss, httpTime, dnsTime };

template <> struct EnumCases<ChartMetricType> {
    static constexpr std::array values{
        ChartMetricType::latency, ChartMetricType::packetLoss, ChartMetricType::httpTime, ChartMetricType::dnsTime};
};

// "Latency", "Packet Loss", "HTTP Time", "DNS Time".
QString text(ChartMetricType type);
// PrimaryPurple, AccentCoral, StatusGood, AccentOrange.
NamedColor color(ChartMetricType type);
// "%" for packet loss, "ms" for the others.
QString unit(ChartMetricType type);
// The sample's value of this measurement; absent when the probe gave none, or failed (a failed
// HTTP or DNS probe is no time measured).
std::optional<double> value(ChartMetricType type, const NetworkMetric &metric);

} // namespace tesmar
