#include "Insight/CauseCategory.h"

namespace tesmar {

QString text(CauseCategory value)
{
    switch (value) {
    case CauseCategory::wifi: return QStringLiteral("WiFi");
    case CauseCategory::localNetwork: return QStringLiteral("Local Network");
    case CauseCategory::isp: return QStringLiteral("ISP");
    case CauseCategory::dns: return QStringLiteral("DNS");
    case CauseCategory::remote: return QStringLiteral("Remote");
    case CauseCategory::unknown: return QStringLiteral("Unknown");
    }
    return {};
}

} // namespace tesmar
