#include "Insight/ReportType.h"

namespace tesmar {

QString text(ReportType value)
{
    switch (value) {
    case ReportType::ispComplaint: return QStringLiteral("isp_complaint");
    case ReportType::itSupport: return QStringLiteral("it_support");
    case ReportType::landlord: return QStringLiteral("landlord");
    case ReportType::story: return QStringLiteral("story");
    case ReportType::weekly: return QStringLiteral("weekly");
    }
    return {};
}

} // namespace tesmar
