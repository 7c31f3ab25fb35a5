#include "Views/Settings/DataUsagePresenter.h"

#include <cmath>

#include "Utilities/NumberFormatters.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

// Every size on the page is in decimal units, as the store's size is: 1000 bytes a kilobyte, 1000
// kilobytes a megabyte (a speed test's 25 MB are 25,000,000 bytes), 1000 megabytes a gigabyte.
QString megabytes(double mb, double kbWhenSmall)
{
    if (mb >= 1000)
        return NumberFormatters::fixed(mb / 1000, 2) + QStringLiteral(" GB");
    if (mb >= 1)
        return NumberFormatters::fixed(mb, 1) + QStringLiteral(" MB");
    return NumberFormatters::fixed(kbWhenSmall, 1) + QStringLiteral(" KB");
}

} // namespace

SpeedTestDataUsage SpeedTestDataUsage::forTests(qint64 tests)
{
    const double n = static_cast<double>(tests);
    return {tests, n * DataUsagePresenter::downloadMBPerSpeedTest, n * DataUsagePresenter::uploadMBPerSpeedTest};
}

QString SpeedTestDataUsage::formattedTotal() const
{
    const double total = estimatedDownloadMB + estimatedUploadMB;
    if (total >= 1000)
        return NumberFormatters::fixed(total / 1000, 2) + QStringLiteral(" GB");
    return NumberFormatters::fixed(total, 1) + QStringLiteral(" MB");
}

QString HealthCheckDataUsage::formattedUsage() const
{
    const double kb = static_cast<double>(totalChecks) * DataUsagePresenter::bytesPerHealthCheck / 1000;
    return megabytes(kb / 1000, kb);
}

QString DataUsagePresenter::formatNumber(qint64 value, const QLocale &locale)
{
    const QString text = locale.toString(value);
    return text.isEmpty() ? QString::number(value) : text;
}

QString DataUsagePresenter::formatDateRange(Date oldest, Date newest)
{
    const double seconds = secondsBetween(oldest, newest);
    const double days = std::isfinite(seconds) ? std::floor(seconds / 86400.0) : 0;
    if (days <= 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("1 day");
    return NumberFormatters::fixed(days, 0) + QStringLiteral(" days");
}

QString DataUsagePresenter::formatTotalUsage(const SpeedTestDataUsage &speedTests, const HealthCheckDataUsage &healthChecks)
{
    const double speedMB = speedTests.estimatedDownloadMB + speedTests.estimatedUploadMB;
    const double checkBytes = static_cast<double>(healthChecks.totalChecks) * bytesPerHealthCheck;
    const double mb = speedMB + checkBytes / 1000 / 1000;
    return megabytes(mb, speedMB * 1000 + checkBytes / 1000);
}

DataUsagePageModel DataUsagePresenter::present(
    bool isLoading, const std::optional<DatabaseService::DataUsageStats> &stats, const QLocale &locale)
{
    DataUsagePageModel model;
    model.icon = QStringLiteral("chart.bar.doc.horizontal.fill");
    model.title = QStringLiteral("Data Usage");
    model.subtitle = QStringLiteral("Storage and network usage statistics");
    model.loading = isLoading;
    model.loadingText = QStringLiteral("Loading statistics...");
    model.showCards = !isLoading && stats.has_value();
    model.storageCard = {QStringLiteral("Database Storage"), QStringLiteral("cylinder.fill")};
    model.breakdownCard = {QStringLiteral("Record Breakdown"), QStringLiteral("chart.pie.fill")};
    model.networkCard = {QStringLiteral("Network Data Usage"), QStringLiteral("arrow.up.arrow.down.circle.fill")};
    model.totalTitle = QStringLiteral("Total Estimated Usage");
    model.refreshText = QStringLiteral("Refresh Statistics");
    model.refreshIcon = QStringLiteral("arrow.clockwise");
    if (!stats)
        return model;

    const DatabaseService::DataUsageStats &s = *stats;
    const bool hasRange = s.oldestRecord.has_value() && s.newestRecord.has_value();
    model.storage = {
        {s.formattedSize(), QStringLiteral("Total Size"), QStringLiteral("externaldrive.fill"), true},
        {formatNumber(s.totalRecords(), locale), QStringLiteral("Total Records"), QStringLiteral("doc.text.fill"), true},
        {hasRange ? formatDateRange(*s.oldestRecord, *s.newestRecord) : QString(), QStringLiteral("Date Range"),
            QStringLiteral("calendar"), hasRange},
    };
    model.records = {
        {QStringLiteral("heart.text.square.fill"), QStringLiteral("Health Checks"), formatNumber(s.healthCheckCount, locale),
            ThemeColors::statusGood()},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Network Events"), formatNumber(s.eventCount, locale),
            ThemeColors::statusWarning()},
        {QStringLiteral("speedometer"), QStringLiteral("Speed Tests"), formatNumber(s.speedTestCount, locale),
            ThemeColors::primaryPurple()},
    };

    // Every stored test is counted (a count of the table; the tests are not loaded for it).
    const SpeedTestDataUsage speedTests = SpeedTestDataUsage::forTests(s.speedTestCount);
    const HealthCheckDataUsage healthChecks{s.healthCheckCount};
    model.usage = {
        {QStringLiteral("heart.text.square.fill"), ThemeColors::statusGood(), QStringLiteral("Health Checks"),
            formatNumber(healthChecks.totalChecks, locale) + QStringLiteral(" checks \u00D7 ~2.1 KB each (TCP + HTTP + DNS)"),
            healthChecks.formattedUsage()},
        {QStringLiteral("speedometer"), ThemeColors::primaryPurple(), QStringLiteral("Speed Tests"),
            QString::number(speedTests.totalTests) + (speedTests.totalTests == 1 ? QStringLiteral(" test") : QStringLiteral(" tests"))
                + QStringLiteral(" \u00D7 ~26 MB each (25 MB down + 1 MB up)"),
            speedTests.formattedTotal()},
    };
    model.totalValue = formatTotalUsage(speedTests, healthChecks);
    return model;
}

} // namespace tesmar
