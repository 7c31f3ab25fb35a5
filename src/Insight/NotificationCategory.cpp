#include "Insight/NotificationCategory.h"

namespace tesmar {

QString text(NotificationCategory value)
{
    switch (value) {
    case NotificationCategory::drop: return QStringLiteral("Drop");
    case NotificationCategory::dip: return QStringLiteral("Dip");
    case NotificationCategory::recovery: return QStringLiteral("Recovery");
    case NotificationCategory::digest: return QStringLiteral("Digest");
    case NotificationCategory::speedTest: return QStringLiteral("SpeedTest");
    case NotificationCategory::pathChange: return QStringLiteral("PathChange");
    }
    return {};
}

} // namespace tesmar
