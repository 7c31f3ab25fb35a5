#pragma once

#include <array>

#include <QString>

#include "Utilities/EnumText.h"

namespace tesmar {

// The kinds of evidence a verdict rests on; each text is the case's own name.
enum class EvidenceType { gatewayReachability, internetReachability, latencyPattern, packetLossPattern, dnsResolution, httpResponse, jitterPattern, roamingEvent, signalStrength, timeOfDay, historicalPattern, tracerouteHop, bandwidthUsage, deviceActivity };

template <> struct EnumCases<EvidenceType> {
    static constexpr std::array values{EvidenceType::gatewayReachability, EvidenceType::internetReachability, EvidenceType::latencyPattern, EvidenceType::packetLossPattern, EvidenceType::dnsResolution, EvidenceType::httpResponse, EvidenceType::jitterPattern, EvidenceType::roamingEvent, EvidenceType::signalStrength, EvidenceType::timeOfDay, EvidenceType::historicalPattern, EvidenceType::tracerouteHop, EvidenceType::bandwidthUsage, EvidenceType::deviceActivity};
};

// The display text, which is also the stored text: "gatewayReachability", "internetReachability", "latencyPattern", "packetLossPattern", "dnsResolution", "httpResponse", "jitterPattern", "roamingEvent", "signalStrength", "timeOfDay", "historicalPattern", "tracerouteHop", "bandwidthUsage", "deviceActivity".
QString text(EvidenceType value);

} // namespace tesmar
