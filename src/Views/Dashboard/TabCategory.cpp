#include "Views/Dashboard/TabCategory.h"

namespace tesmar {

QString text(TabCategory category)
{
    switch (category) {
    case TabCategory::monitoring:
        return QStringLiteral("Monitoring");
    case TabCategory::network:
        return QStringLiteral("Network");
    case TabCategory::tools:
        return QStringLiteral("Tools");
    }
    return {};
}

} // namespace tesmar
