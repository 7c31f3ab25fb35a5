#include "Services/ExportFormat.h"

namespace tesmar {

QString text(ExportFormat format)
{
    switch (format) {
    case ExportFormat::csv: return QStringLiteral("CSV");
    case ExportFormat::json: return QStringLiteral("JSON");
    case ExportFormat::report: return QStringLiteral("Report");
    }
    return {};
}

} // namespace tesmar
