#include "Views/Components/UptimeStatsPresenter.h"

#include <algorithm>

#include <QCoreApplication>

#include "Utilities/DateFormatters.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

ColorGradient UptimeStatsPresenter::gradient(double p)
{
    if (p >= 99 && p <= 100)
        return {{ThemeColors::statusGood(), ThemeColors::statusGood(0.8)}};
    if (p >= 95 && p < 99)
        return {{ThemeColors::statusGood(0.8), ThemeColors::statusWarning()}};
    if (p >= 90 && p < 95)
        return {{ThemeColors::statusWarning(), ThemeColors::statusWarning(0.8)}};
    return {{ThemeColors::statusBad(), ThemeColors::statusBad(0.8)}};
}

std::vector<UptimeStatsPresenter::Row> UptimeStatsPresenter::rows() const
{
    auto tr = [](const char *text) { return QCoreApplication::translate("UptimeStatsView", text); };
    return {
        {QStringLiteral("checkmark.circle.fill"), tr("Connected Checks"),
            QString::number(stats_.connectedChecks) + QStringLiteral(" / ") + QString::number(stats_.totalChecks),
            ThemeColors::statusGood()},
        {QStringLiteral("clock.fill"), tr("Current Uptime"), stats_.currentUptimeFormatted(), ThemeColors::primaryPurple()},
        // The run still open is a run too: counted to now, it may already be the longest.
        {QStringLiteral("trophy.fill"), tr("Longest Uptime"),
            DateFormatters::formatDuration(std::max(stats_.longestUptimeSeconds, stats_.currentUptimeSeconds)),
            ThemeColors::accentOrange()},
    };
}

std::optional<UptimeStatsPresenter::Footer> UptimeStatsPresenter::footer(Date now) const
{
    if (!stats_.firstCheckTime || !stats_.lastCheckTime)
        return std::nullopt;
    return Footer{DateFormatters::readable(*stats_.firstCheckTime), DateFormatters::relativeTime(*stats_.lastCheckTime, now)};
}

double UptimeStatsPresenter::ringFraction(double animatedPercentage)
{
    return ViewNumbers::fraction(animatedPercentage / 100.0);
}

} // namespace tesmar
