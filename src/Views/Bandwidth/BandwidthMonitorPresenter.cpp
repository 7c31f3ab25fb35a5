#include "Views/Bandwidth/BandwidthMonitorPresenter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <QLocale>

#include "Utilities/DateFormatters.h"
#include "Views/Components/ChartAxis.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ViewNumbers.h"

namespace tesmar {

namespace {

using Service = BandwidthMonitorService;

const QString emDash = QStringLiteral("\u2014");

qint64 addCapped(qint64 a, qint64 b)
{
    a = std::max<qint64>(a, 0);
    b = std::max<qint64>(b, 0);
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

} // namespace

QString text(BandwidthTimeRange range)
{
    switch (range) {
    case BandwidthTimeRange::today:
        return QStringLiteral("Today");
    case BandwidthTimeRange::week:
        return QStringLiteral("This Week");
    case BandwidthTimeRange::month:
        break;
    }
    return QStringLiteral("This Month");
}

BandwidthMonitorModel BandwidthMonitorPresenter::present(const Service &service, BandwidthTimeRange range, Date now)
{
    return BandwidthMonitorModel{header(service), notice(service), rateCard(service, true), rateCard(service, false),
        usageSummary(service.dailyUsage(), range, now), hourlyChart(service.hourlyUsage()),
        appActivity(service.appUsage(), service.processTrafficAvailable())};
}

BandwidthHeaderModel BandwidthMonitorPresenter::header(const Service &service)
{
    const RateCardModel download = rateCard(service, true), upload = rateCard(service, false);
    return BandwidthHeaderModel{QStringLiteral("Bandwidth Monitor"), QStringLiteral("Real-time network usage"),
        download.rateText, upload.rateText};
}

std::optional<BandwidthNoticeModel> BandwidthMonitorPresenter::notice(const Service &service)
{
    if (service.countersAvailable())
        return std::nullopt;
    return BandwidthNoticeModel{QStringLiteral("exclamationmark.triangle"), ThemeColors::statusWarning(),
        QStringLiteral("The interface byte counters cannot be read"),
        QStringLiteral("Neither the kernel's link statistics (rtnetlink) nor /proc/net/dev could be read, so "
                       "there are no rates or totals to show.")};
}

RateCardModel BandwidthMonitorPresenter::rateCard(const Service &service, bool isDownload)
{
    RateCardModel m;
    m.symbol = isDownload ? QStringLiteral("arrow.down.circle.fill") : QStringLiteral("arrow.up.circle.fill");
    m.color = isDownload ? ThemeColors::statusGood() : ThemeColors::accentCoral();
    // Without readable counters there is no rate and no total: nothing stands in for them.
    const bool measured = service.countersAvailable();
    m.rateText = !measured ? emDash : isDownload ? service.formattedDownloadRate() : service.formattedUploadRate();
    const double rate = isDownload ? service.currentDownloadRate() : service.currentUploadRate();
    m.barFraction = measured ? ViewNumbers::fraction(rate / fullBarBytesPerSecond) : 0.0;
    // The counters run since each interface came up, not since this screen opened.
    m.totalText = QStringLiteral("Since interfaces came up: ")
        + (!measured ? emDash : isDownload ? service.formattedTotalDownload() : service.formattedTotalUpload());
    m.totalToolTip = isDownload
        ? QStringLiteral("Bytes received, as the kernel has counted them since each network interface came up")
        : QStringLiteral("Bytes sent, as the kernel has counted them since each network interface came up");
    return m;
}

QDate BandwidthMonitorPresenter::rangeStart(BandwidthTimeRange range, Date now)
{
    const QDate today = toQDateTime(now).date();
    switch (range) {
    case BandwidthTimeRange::today:
        return today;
    case BandwidthTimeRange::week: {
        const int first = static_cast<int>(QLocale().firstDayOfWeek());
        const int back = (today.dayOfWeek() - first + 7) % 7;
        return today.addDays(-back);
    }
    case BandwidthTimeRange::month:
        break;
    }
    return QDate(today.year(), today.month(), 1);
}

UsageSummaryModel BandwidthMonitorPresenter::usageSummary(
    const std::vector<Service::DailyUsage> &daily, BandwidthTimeRange range, Date now)
{
    UsageSummaryModel m;
    m.title = QStringLiteral("Data Usage");
    for (BandwidthTimeRange r : allCases<BandwidthTimeRange>())
        m.rangeLabels << text(r);
    const auto &cases = allCases<BandwidthTimeRange>();
    m.selectedRange = static_cast<int>(std::find(cases.begin(), cases.end(), range) - cases.begin());
    m.note = QStringLiteral("Traffic measured while the Bandwidth tab was open, day by day.");

    const QDate from = rangeStart(range, now);
    const QDate to = toQDateTime(now).date();
    qint64 received = 0, sent = 0;
    for (const Service::DailyUsage &day : daily) {
        const QDate date = toQDateTime(day.date).date();
        if (date < from || date > to)
            continue;
        received = addCapped(received, day.downloadBytes);
        sent = addCapped(sent, day.uploadBytes);
    }
    m.stats = {
        UsageStatModel{QStringLiteral("Total Downloaded"), Service::formatByteCount(received),
            QStringLiteral("arrow.down.doc.fill"), ThemeColors::statusGood()},
        UsageStatModel{QStringLiteral("Total Uploaded"), Service::formatByteCount(sent),
            QStringLiteral("arrow.up.doc.fill"), ThemeColors::accentCoral()},
        UsageStatModel{QStringLiteral("Total Data"), Service::formatByteCount(addCapped(received, sent)),
            QStringLiteral("chart.bar.doc.horizontal.fill"), ThemeColors::primaryPurple()},
    };
    return m;
}

std::vector<QString> BandwidthMonitorPresenter::hourLabels(const std::vector<Service::HourlyUsage> &hourly)
{
    std::vector<QString> labels;
    labels.reserve(hourly.size());
    for (const Service::HourlyUsage &bucket : hourly)
        labels.push_back(bucket.formattedHour());
    const auto addWhereRepeated = [&labels](const auto &more) {
        std::map<QString, int> seen;
        for (const QString &label : labels)
            ++seen[label];
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (seen[labels[i]] > 1)
                labels[i] = more(i, labels[i]);
        }
    };
    addWhereRepeated([&](std::size_t i, const QString &label) {
        return DateFormatters::shortDate(hourly[i].hour) + QLatin1Char(' ') + label;
    });
    addWhereRepeated([&](std::size_t i, const QString &label) {
        return label + QLatin1Char(' ') + toQDateTime(hourly[i].hour).timeZoneAbbreviation();
    });
    // Whatever is still alike (a clock that went back by days) is told apart by its position.
    addWhereRepeated([](std::size_t i, const QString &label) { return label + QStringLiteral(" (%1)").arg(i + 1); });
    return labels;
}

HourlyChartModel BandwidthMonitorPresenter::hourlyChart(const std::vector<Service::HourlyUsage> &hourly)
{
    HourlyChartModel m;
    m.title = QStringLiteral("Hourly Usage");
    m.emptyText = QStringLiteral("Data will appear as you use the network");
    m.axisTitle = QStringLiteral("MB");
    m.legend = {{QStringLiteral("Download"), ThemeColors::statusGood()}, {QStringLiteral("Upload"), ThemeColors::accentCoral()}};
    const std::vector<QString> labels = hourLabels(hourly);
    double tallest = 0;
    for (std::size_t i = 0; i < hourly.size(); ++i) {
        HourlyBarModel bar{labels[i], double(std::max<qint64>(hourly[i].downloadBytes, 0)) / 1'000'000.0,
            double(std::max<qint64>(hourly[i].uploadBytes, 0)) / 1'000'000.0};
        tallest = std::max(tallest, bar.downloadMB + bar.uploadMB);
        m.bars.push_back(std::move(bar));
    }
    const std::vector<double> ticks = ChartAxis::niceTicks(tallest);
    m.yMaximum = ticks.empty() ? 1 : std::max(ticks.back(), 1e-6);
    return m;
}

AppActivityModel BandwidthMonitorPresenter::appActivity(
    const std::vector<Service::AppBandwidthUsage> &apps, std::optional<bool> available)
{
    AppActivityModel m;
    m.title = QStringLiteral("App Network Activity");
    m.countText = apps.size() == 1 ? QStringLiteral("1 process") : QStringLiteral("%1 processes").arg(apps.size());
    if (available == false) {
        m.note = QStringLiteral("Per-process traffic cannot be measured here: the kernel's socket diagnostics "
                                "(sock_diag) are not available.");
        m.emptyText = QStringLiteral("No process traffic to show");
    } else {
        m.note = QStringLiteral("TCP traffic of your own processes since this tab was opened, by command name. "
                                "UDP traffic (QUIC among it) is not seen.");
        m.emptyText = QStringLiteral("No processes have used the network yet");
    }

    std::vector<const Service::AppBandwidthUsage *> order;
    order.reserve(apps.size());
    for (const Service::AppBandwidthUsage &app : apps)
        order.push_back(&app);
    std::stable_sort(order.begin(), order.end(),
        [](const auto *a, const auto *b) { return a->totalBytes() > b->totalBytes(); });
    for (std::size_t i = 0; i < order.size() && i < shownApps; ++i) {
        const Service::AppBandwidthUsage &app = *order[i];
        m.rows.push_back({app.appName, app.formattedDownload(), app.formattedUpload(), app.formattedTotal()});
    }
    return m;
}

} // namespace tesmar
