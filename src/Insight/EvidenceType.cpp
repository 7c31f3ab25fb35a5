#include "Insight/EvidenceType.h"

namespace tesmar {

QString text(EvidenceType value)
{
    switch (value) {
    case EvidenceType::gatewayReachability: return QStringLiteral("gatewayReachability");
    case EvidenceType::internetReachability: return QStringLiteral("internetReachability");
    case EvidenceType::latencyPattern: return QStringLiteral("latencyPattern");
    case EvidenceType::packetLossPattern: return QStringLiteral("packetLossPattern");
    case EvidenceType::dnsResolution: return QStringLiteral("dnsResolution");
    case EvidenceType::httpResponse: return QStringLiteral("httpResponse");
    case EvidenceType::jitterPattern: return QStringLiteral("jitterPattern");
    case EvidenceType::roamingEvent: return QStringLiteral("roamingEvent");
    case EvidenceType::signalStrength: return QStringLiteral("signalStrength");
    case EvidenceType::timeOfDay: return QStringLiteral("timeOfDay");
    case EvidenceType::historicalPattern: return QStringLiteral("historicalPattern");
    case EvidenceType::tracerouteHop: return QStringLiteral("tracerouteHop");
    case EvidenceType::bandwidthUsage: return QStringLiteral("bandwidthUsage");
    case EvidenceType::deviceActivity: return QStringLiteral("deviceActivity");
    }
    return {};
}

} // namespace tesmar
