#include "Models/ConnectionType.h"

namespace tesmar {

QString text(ConnectionType type)
{
    switch (type) {
    case ConnectionType::wifi:
        return QStringLiteral("Wi-Fi");
    case ConnectionType::cellular:
        return QStringLiteral("Cellular");
    case ConnectionType::wired:
        return QStringLiteral("Ethernet");
    case ConnectionType::unknown:
        return QStringLiteral("Unknown");
    }
    return QStringLiteral("Unknown");
}

} // namespace tesmar
