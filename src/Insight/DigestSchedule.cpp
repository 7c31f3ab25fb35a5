#include "Insight/DigestSchedule.h"

namespace tesmar {

QString text(DigestSchedule value)
{
    switch (value) {
    case DigestSchedule::daily: return QStringLiteral("Daily");
    case DigestSchedule::weekly: return QStringLiteral("Weekly");
    case DigestSchedule::disabled: return QStringLiteral("Disabled");
    }
    return {};
}

} // namespace tesmar
