#include "Views/Diagnostics/DiagnosticsTab.h"

namespace tesmar {

QString text(DiagnosticsTab tab)
{
    switch (tab) {
    case DiagnosticsTab::traceroute:
        return QStringLiteral("Traceroute");
    case DiagnosticsTab::portScan:
        return QStringLiteral("Port Scanner");
    case DiagnosticsTab::report:
        return QStringLiteral("Report");
    }
    return {};
}

QString icon(DiagnosticsTab tab)
{
    switch (tab) {
    case DiagnosticsTab::traceroute:
        return QStringLiteral("point.topleft.down.curvedto.point.bottomright.up");
    case DiagnosticsTab::portScan:
        return QStringLiteral("network");
    case DiagnosticsTab::report:
        return QStringLiteral("doc.text");
    }
    return {};
}

} // namespace tesmar
