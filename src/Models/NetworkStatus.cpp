#include "Models/NetworkStatus.h"

namespace tesmar {

QString text(NetworkStatus status)
{
    switch (status) {
    case NetworkStatus::excellent: return QStringLiteral("Excellent");
    case NetworkStatus::good: return QStringLiteral("Good");
    case NetworkStatus::fair: return QStringLiteral("Fair");
    case NetworkStatus::poor: return QStringLiteral("Poor");
    case NetworkStatus::offline: return QStringLiteral("Offline");
    case NetworkStatus::unknown: return QStringLiteral("Unknown");
    }
    return QStringLiteral("Unknown");
}

NamedColor color(NetworkStatus status)
{
    switch (status) {
    case NetworkStatus::excellent:
    case NetworkStatus::good: return {QStringLiteral("StatusGood")};
    case NetworkStatus::fair: return {QStringLiteral("StatusWarning")};
    case NetworkStatus::poor:
    case NetworkStatus::offline: return {QStringLiteral("StatusBad")};
    case NetworkStatus::unknown: return {QStringLiteral("TextSecondary")};
    }
    return {QStringLiteral("TextSecondary")};
}

} // namespace tesmar
