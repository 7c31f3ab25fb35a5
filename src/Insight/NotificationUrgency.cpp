#include "Insight/NotificationUrgency.h"

namespace tesmar {

QString text(NotificationUrgency value)
{
    switch (value) {
    case NotificationUrgency::low: return QStringLiteral("Low");
    case NotificationUrgency::medium: return QStringLiteral("Medium");
    case NotificationUrgency::high: return QStringLiteral("High");
    }
    return {};
}

} // namespace tesmar
