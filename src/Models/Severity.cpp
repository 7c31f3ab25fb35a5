#include "Models/Severity.h"

namespace tesmar {

QString text(Severity severity)
{
    switch (severity) {
    case Severity::minor: return QStringLiteral("minor");
    case Severity::moderate: return QStringLiteral("moderate");
    case Severity::severe: return QStringLiteral("severe");
    case Severity::critical: return QStringLiteral("critical");
    }
    return {};
}

QString displayName(Severity severity)
{
    QString name = text(severity);
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

NamedColor color(Severity severity)
{
    switch (severity) {
    case Severity::minor: return {QStringLiteral("StatusWarning"), 0.7};
    case Severity::moderate: return {QStringLiteral("StatusWarning"), 1.0};
    case Severity::severe: return {QStringLiteral("StatusBad"), 0.8};
    case Severity::critical: return {QStringLiteral("StatusBad"), 1.0};
    }
    return {};
}

} // namespace tesmar
