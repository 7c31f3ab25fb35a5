#include "Models/EventType.h"

namespace tesmar {

QString text(EventType type)
{
    switch (type) {
    case EventType::internetDrop: return QStringLiteral("Internet Drop");
    case EventType::wifiDrop: return QStringLiteral("Wi-Fi Drop");
    case EventType::dnsDrop: return QStringLiteral("DNS Drop");
    case EventType::latencyDip: return QStringLiteral("Latency Dip");
    case EventType::packetLossDip: return QStringLiteral("Packet Loss Dip");
    case EventType::httpDip: return QStringLiteral("HTTP Dip");
    case EventType::connectionRestored: return QStringLiteral("Connection Restored");
    }
    return {};
}

QString icon(EventType type)
{
    switch (type) {
    case EventType::internetDrop: return QStringLiteral("globe.badge.chevron.backward");
    case EventType::wifiDrop: return QStringLiteral("wifi.slash");
    case EventType::dnsDrop: return QStringLiteral("server.rack");
    case EventType::latencyDip: return QStringLiteral("clock.badge.exclamationmark");
    case EventType::packetLossDip: return QStringLiteral("arrow.down.circle");
    case EventType::httpDip: return QStringLiteral("network.badge.shield.half.filled");
    case EventType::connectionRestored: return QStringLiteral("checkmark.circle.fill");
    }
    return {};
}

bool isDrop(EventType type)
{
    return type == EventType::internetDrop || type == EventType::wifiDrop || type == EventType::dnsDrop;
}

} // namespace tesmar
