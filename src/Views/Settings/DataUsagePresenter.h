#pragma once

#include <optional>
#include <vector>

#include <QLocale>
#include <QString>

#include "Services/DatabaseService.h"
#include "Utilities/Date.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// The traffic the speed tests in the history cost: about 25 MB down and 1 MB up each.
struct SpeedTestDataUsage {
    qint64 totalTests = 0;
    double estimatedDownloadMB = 0;
    double estimatedUploadMB = 0;

    static SpeedTestDataUsage forTests(qint64 tests);
    // "26.0 MB", "1.01 GB" (a gigabyte is 1000 megabytes).
    QString formattedTotal() const;
    bool operator==(const SpeedTestDataUsage &) const = default;
};

// The traffic the health checks in the history cost: about 2100 bytes each.
struct HealthCheckDataUsage {
    qint64 totalChecks = 0;

    // "2.1 KB", "999.6 KB", "1.0 MB", "1.00 GB" (decimal units, as the store's size and the speed
    // tests' figures: 1000 bytes a kilobyte, 1000 kilobytes a megabyte, 1000 megabytes a gigabyte).
    QString formattedUsage() const;
    bool operator==(const HealthCheckDataUsage &) const = default;
};

// What the data usage page shows.
struct DataUsagePageModel {
    struct Stat {
        QString value;
        QString label;
        QString icon;
        bool visible = true;
        bool operator==(const Stat &) const = default;
    };
    struct Record {
        QString icon;
        QString title;
        QString count;
        NamedColor color;
        bool operator==(const Record &) const = default;
    };
    struct Usage {
        QString icon;
        NamedColor color;
        QString title;
        QString caption;
        QString value;
        bool operator==(const Usage &) const = default;
    };
    struct Card {
        QString title;
        QString icon;
        bool operator==(const Card &) const = default;
    };

    QString icon;     // "chart.bar.doc.horizontal.fill"
    QString title;    // "Data Usage"
    QString subtitle; // "Storage and network usage statistics"

    bool loading = true;
    QString loadingText; // "Loading statistics..."
    bool showCards = false;

    Card storageCard;
    std::vector<Stat> storage; // "Total Size", "Total Records", "Date Range"
    Card breakdownCard;
    std::vector<Record> records; // "Health Checks", "Network Events", "Speed Tests"
    Card networkCard;
    std::vector<Usage> usage; // health checks, speed tests
    QString totalTitle;       // "Total Estimated Usage"
    QString totalValue;
    QString refreshText; // "Refresh Statistics"
    QString refreshIcon; // "arrow.clockwise"

    bool operator==(const DataUsagePageModel &) const = default;
};

// How much the history holds and what its measurements cost in traffic.
class DataUsagePresenter {
public:
    DataUsagePresenter() = delete;

    // While loading, or without statistics, only the loading row (or nothing) is shown. Counts
    // are grouped as `locale` groups numbers.
    static DataUsagePageModel present(
        bool isLoading, const std::optional<DatabaseService::DataUsageStats> &stats, const QLocale &locale = QLocale());

    static QString formatNumber(qint64 value, const QLocale &locale);
    // Whole days elapsed from the oldest to the newest sample: "Today", "1 day", "10 days".
    static QString formatDateRange(Date oldest, Date newest);
    static QString formatTotalUsage(const SpeedTestDataUsage &speedTests, const HealthCheckDataUsage &healthChecks);

    static constexpr double bytesPerHealthCheck = 2100;
    static constexpr double downloadMBPerSpeedTest = 25;
    static constexpr double uploadMBPerSpeedTest = 1;
};

} // namespace tesmar
