#include "Models/SpeedTestTrigger.h"

namespace tesmar {

QString text(SpeedTestTrigger trigger)
{
    switch (trigger) {
    case SpeedTestTrigger::manual: return QStringLiteral("Manual");
    case SpeedTestTrigger::scheduled: return QStringLiteral("Scheduled");
    case SpeedTestTrigger::degradation: return QStringLiteral("After Degradation");
    }
    return {};
}

} // namespace tesmar
