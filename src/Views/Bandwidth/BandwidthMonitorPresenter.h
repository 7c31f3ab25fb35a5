#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>

#include "Services/BandwidthMonitorService.h"
#include "Utilities/Date.h"
#include "Utilities/EnumText.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// The periods the "Data Usage" card sums the stored daily usage over.
enum class BandwidthTimeRange { today, week, month };

QString text(BandwidthTimeRange range); // "Today", "This Week", "This Month"

template <> struct EnumCases<BandwidthTimeRange> {
    static constexpr std::array values{BandwidthTimeRange::today, BandwidthTimeRange::week, BandwidthTimeRange::month};
};

struct BandwidthHeaderModel {
    QString title;        // "Bandwidth Monitor"
    QString subtitle;     // "Real-time network usage"
    QString downloadText; // "1.5 MB/s"
    QString uploadText;
    bool operator==(const BandwidthHeaderModel &) const = default;
};

// One live-rate card.
struct RateCardModel {
    QString symbol;       // "arrow.down.circle.fill"
    NamedColor color;     // StatusGood for download, AccentCoral for upload
    QString rateText;     // "1.5 MB/s"
    double barFraction;   // rate / 10 MB/s, held to 0…1
    QString totalText;    // "Since interfaces came up: 1.5 GB"
    QString totalToolTip; // what that total counts
    bool operator==(const RateCardModel &) const = default;
};

struct UsageStatModel {
    QString title; // "Total Downloaded", "Total Uploaded", "Total Data"
    QString value; // "1.5 GB"
    QString icon;
    NamedColor color;
    bool operator==(const UsageStatModel &) const = default;
};

struct UsageSummaryModel {
    QString title;             // "Data Usage"
    QStringList rangeLabels;   // "Today", "This Week", "This Month"
    int selectedRange = 0;
    QString note;              // what the stored daily usage counts
    std::array<UsageStatModel, 3> stats;
    bool operator==(const UsageSummaryModel &) const = default;
};

struct HourlyBarModel {
    QString label;         // "14:00"; "Jun 9 14:00" when another bucket has the same hour
    double downloadMB = 0; // millions of bytes
    double uploadMB = 0;
    bool operator==(const HourlyBarModel &) const = default;
};

struct LegendEntryModel {
    QString name; // "Download", "Upload"
    NamedColor color;
    bool operator==(const LegendEntryModel &) const = default;
};

struct HourlyChartModel {
    QString title;     // "Hourly Usage"
    QString emptyText; // "Data will appear as you use the network"
    std::vector<HourlyBarModel> bars; // one per bucket, oldest first; every label distinct
    QString axisTitle; // "MB"
    double yMaximum = 1;
    std::vector<LegendEntryModel> legend;
    bool operator==(const HourlyChartModel &) const = default;
};

struct AppRowModel {
    QString name;         // the process's command name
    QString downloadText; // "1.5 MB"
    QString uploadText;
    QString totalText;
    bool operator==(const AppRowModel &) const = default;
};

struct AppActivityModel {
    QString title;     // "App Network Activity"
    QString countText; // "12 processes"
    QString note;      // what is counted
    QString emptyText;
    std::vector<AppRowModel> rows; // at most 10, largest total first
    bool operator==(const AppActivityModel &) const = default;
};

struct BandwidthNoticeModel {
    QString icon;
    NamedColor iconColor;
    QString title;
    QString detail;
    bool operator==(const BandwidthNoticeModel &) const = default;
};

struct BandwidthMonitorModel {
    BandwidthHeaderModel header;
    std::optional<BandwidthNoticeModel> notice;
    RateCardModel download;
    RateCardModel upload;
    UsageSummaryModel usage;
    HourlyChartModel hourly;
    AppActivityModel apps;
    bool operator==(const BandwidthMonitorModel &) const = default;
};

// The Bandwidth screen's texts from its service. The live cards' totals are the kernel's counters
// since each interface came up and say so; the "Data Usage" totals are the stored daily usage over
// the chosen range; hourly bars are the bytes moved in each hour; application rows are the user's
// processes by command name, counting TCP only.
class BandwidthMonitorPresenter {
public:
    BandwidthMonitorPresenter() = delete;

    static BandwidthMonitorModel present(const BandwidthMonitorService &service, BandwidthTimeRange range, Date now);

    static BandwidthHeaderModel header(const BandwidthMonitorService &service);
    static std::optional<BandwidthNoticeModel> notice(const BandwidthMonitorService &service);
    static RateCardModel rateCard(const BandwidthMonitorService &service, bool isDownload);
    static UsageSummaryModel usageSummary(
        const std::vector<BandwidthMonitorService::DailyUsage> &daily, BandwidthTimeRange range, Date now);
    static HourlyChartModel hourlyChart(const std::vector<BandwidthMonitorService::HourlyUsage> &hourly);
    static AppActivityModel appActivity(
        const std::vector<BandwidthMonitorService::AppBandwidthUsage> &apps, std::optional<bool> available);

    // The first day of the range that holds `now` (local calendar; weeks start on the locale's
    // first day of the week).
    static QDate rangeStart(BandwidthTimeRange range, Date now);
    // The buckets' labels: "HH:00", with the day in front where two buckets share it, and the
    // time zone behind where the day does not tell them apart either (the hour repeated when
    // clocks go back).
    static std::vector<QString> hourLabels(const std::vector<BandwidthMonitorService::HourlyUsage> &hourly);

    static constexpr double fullBarBytesPerSecond = 10'000'000;
    static constexpr std::size_t shownApps = 10;
};

} // namespace tesmar
