#include "Insight/ConfidenceLevel.h"

namespace tesmar {

QString text(ConfidenceLevel value)
{
    switch (value) {
    case ConfidenceLevel::veryLow: return QStringLiteral("Very Low");
    case ConfidenceLevel::low: return QStringLiteral("Low");
    case ConfidenceLevel::moderate: return QStringLiteral("Moderate");
    case ConfidenceLevel::high: return QStringLiteral("High");
    case ConfidenceLevel::veryHigh: return QStringLiteral("Very High");
    }
    return {};
}

} // namespace tesmar
