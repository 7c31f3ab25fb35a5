#include "Views/Components/MonitoringPausePresenter.h"

#include <cmath>

#include "Utilities/DateFormatters.h"

namespace tesmar {

QString MonitoringPausePresenter::title() { return QStringLiteral("Monitoring Paused"); }

QString MonitoringPausePresenter::lastCheckText(std::optional<Date> lastCheck, Date now)
{
    if (!lastCheck || !std::isfinite(secondsSince1970(*lastCheck)))
        return QStringLiteral("No checks yet");
    if (toQDateTime(*lastCheck).date() == toQDateTime(now).date())
        return QStringLiteral("Last check at ") + DateFormatters::timeOnly(*lastCheck);
    return QStringLiteral("Last check ") + DateFormatters::shortDateTime(*lastCheck);
}

QString MonitoringPausePresenter::sentence(std::optional<Date> lastCheck, Date now)
{
    const QString paused = QStringLiteral("No checks run while monitoring is paused.");
    if (!lastCheck || !std::isfinite(secondsSince1970(*lastCheck)))
        return paused;
    return paused + QLatin1Char(' ') + lastCheckText(lastCheck, now) + QLatin1Char('.');
}

} // namespace tesmar
