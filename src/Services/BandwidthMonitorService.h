#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Platform/InterfaceCounters.h"
#include "Platform/SocketDiag.h"
#include "Utilities/Date.h"

class QThreadPool;

namespace tesmar {

// Live download and upload rates of this computer, from the 64-bit byte counters of the
// interfaces that carry its traffic (InterfaceCounters says which: hardware links, never loopback
// and never tunnels, so VPN traffic is not counted twice), sampled on a repeating timer while the
// Bandwidth screen is shown.
//
// Each sample:
//  - takes, per counted interface, the bytes moved since the previous sample. A counter that is
//    lower than before (a reset or a wrap) or an interface seen for the first time (new, or back
//    after it went away) is a new base: it adds nothing at this sample and counts from here on.
//    So a rate is never negative and never counts bytes from before monitoring began;
//  - publishes the rates (those bytes over the seconds since the previous sample), the totals (the
//    counters' sums, as the kernel has counted since the interfaces came up), the hourly list and
//    the daily list;
//  - adds those bytes to the clock hour and to the calendar day (local time) in which the sample
//    was taken. A sample whose interval spans the turn of an hour or a day puts all its bytes into
//    the hour (day) in which it was measured: at the 2-second sampling of the screen that is the
//    bytes of at most one interval;
//  - asks, on a worker thread, which of the user's processes moved those bytes over TCP
//    (SocketDiag), and publishes one row per process name when the answer comes.
//
// The daily list is kept in user defaults under "BandwidthDailyUsage" (a JSON array of
// {"date": seconds since 1970, "dl": bytes, "ul": bytes}); it is read when the service is made and
// written by stop(), by save(), when the application quits and, when it holds unsaved bytes, when
// the service is destroyed. Stored records that cannot be read are skipped one by one.
//
// Lives on the main thread: the timer, the counter readings (a few small reads) and every
// published change happen there; only the socket dump and the /proc walk run on the pool.
class BandwidthMonitorService : public QObject {
    Q_OBJECT
    Q_PROPERTY(double currentDownloadRate READ currentDownloadRate NOTIFY currentDownloadRateChanged)
    Q_PROPERTY(double currentUploadRate READ currentUploadRate NOTIFY currentUploadRateChanged)
    Q_PROPERTY(qint64 totalDownload READ totalDownload NOTIFY totalDownloadChanged)
    Q_PROPERTY(qint64 totalUpload READ totalUpload NOTIFY totalUploadChanged)
    Q_PROPERTY(QString formattedDownloadRate READ formattedDownloadRate NOTIFY currentDownloadRateChanged)
    Q_PROPERTY(QString formattedUploadRate READ formattedUploadRate NOTIFY currentUploadRateChanged)
    Q_PROPERTY(QString formattedTotalDownload READ formattedTotalDownload NOTIFY totalDownloadChanged)
    Q_PROPERTY(QString formattedTotalUpload READ formattedTotalUpload NOTIFY totalUploadChanged)
public:
    // The traffic of one application (all processes of one command name) since monitoring began.
    struct AppBandwidthUsage {
        QUuid id;
        QString appName;          // the process's command name
        QString bundleIdentifier; // the identity of the row: the command name (unique in the list)
        qint64 downloadBytes = 0;
        qint64 uploadBytes = 0;
        Date lastActive;          // the last sample in which it moved bytes
        QString iconName;         // a symbol name
        double downloadRate = 0;  // bytes per second between the last two process readings
        double uploadRate = 0;

        qint64 totalBytes() const;
        QString formattedDownload() const;
        QString formattedUpload() const;
        QString formattedTotal() const;
        bool operator==(const AppBandwidthUsage &) const = default;
    };

    // The bytes moved in one clock hour (local time), as far as they were sampled.
    struct HourlyUsage {
        QUuid id;
        Date hour; // the start of the clock hour
        qint64 downloadBytes = 0;
        qint64 uploadBytes = 0;

        QString formattedHour() const; // "HH:00"
        bool operator==(const HourlyUsage &) const = default;
    };

    // The bytes moved on one calendar day (local time), as far as they were sampled.
    struct DailyUsage {
        QUuid id;
        Date date; // the start of the day
        qint64 downloadBytes = 0;
        qint64 uploadBytes = 0;
        bool operator==(const DailyUsage &) const = default;
    };

    struct Config {
        // One reading of the counted interfaces' counters, on the main thread (it must be quick).
        // Absent: the counters could not be read. Default: InterfaceCounters::readCounted().
        std::function<std::optional<std::vector<InterfaceCounters::Counter>>()> readCounters;
        // The bytes each process moved since the previous call, on a worker thread, one call at a
        // time. Absent: unknown. Default: a SocketDiag::TrafficMeter. Null: no process rows.
        std::function<std::optional<std::vector<SocketDiag::ProcessBytes>>()> measureProcesses;
        // The pool of that work; the global pool when null.
        QThreadPool *pool = nullptr;
        // The user-defaults file; empty: the standard one.
        QString userDefaultsFile;

        static Config standard();
    };

    // The decoded stored daily list.
    struct StoredDailyUsage {
        std::vector<DailyUsage> records;
        int skipped = 0;       // objects that were not valid records
        bool readable = true;  // false when the value was not a JSON array at all
    };

    explicit BandwidthMonitorService(QObject *parent = nullptr);
    BandwidthMonitorService(Config config, TimeProviding &clock = SystemTimeProvider::shared(), QObject *parent = nullptr);
    ~BandwidthMonitorService() override;

    // Takes one sample at once, then one every `interval` seconds (a running timer is restarted
    // with the new interval). Intervals are held to 0.1 s … 1 day; one that is not finite is 2 s.
    void start(double interval);
    // Stops the timer (nothing when there is none) and saves the daily list.
    void stop();
    // Writes the daily list to user defaults.
    void save();
    // One sample now (what each timer tick does).
    void updateNetworkStats();

    bool isRunning() const { return timer_.isActive(); }
    int intervalMs() const { return timer_.interval(); }

    const std::vector<AppBandwidthUsage> &appUsage() const { return appUsage_; }
    qint64 totalDownload() const { return totalDownload_; }
    qint64 totalUpload() const { return totalUpload_; }
    double currentDownloadRate() const { return currentDownloadRate_; }
    double currentUploadRate() const { return currentUploadRate_; }
    const std::vector<DailyUsage> &dailyUsage() const { return dailyUsage_; }
    const std::vector<HourlyUsage> &hourlyUsage() const { return hourlyUsage_; }
    std::optional<Date> lastUpdateTime() const { return lastUpdateTime_; }
    // False while the interface counters cannot be read (the last sample failed).
    bool countersAvailable() const { return countersAvailable_; }
    // Whether per-process traffic can be measured (sock_diag); absent until the first attempt ends.
    std::optional<bool> processTrafficAvailable() const { return processTrafficAvailable_; }

    QString formattedDownloadRate() const { return formatBytesPerSecond(currentDownloadRate_); }
    QString formattedUploadRate() const { return formatBytesPerSecond(currentUploadRate_); }
    QString formattedTotalDownload() const { return formatByteCount(totalDownload_); }
    QString formattedTotalUpload() const { return formatByteCount(totalUpload_); }

    // "1.5 GB/s", "2.5 MB/s", "1.5 KB/s" (one decimal, steps of 1000) or "999 B/s" (whole).
    static QString formatBytesPerSecond(double bytesPerSecond);
    // A byte count in 1024-based units: "Zero KB", "1 byte", "512 bytes", "1,000 bytes", "2 KB",
    // "1.5 MB", "1.25 GB" (no decimals for KB, one for MB, two from GB on, trailing zeros dropped).
    static QString formatByteCount(qint64 bytes);

    // The stored form of the daily list, and its reading.
    static QByteArray encodeDailyUsage(const std::vector<DailyUsage> &records);
    static StoredDailyUsage decodeDailyUsage(const QByteArray &data);

    // The start of the local clock hour and of the local day that hold `date`.
    static Date startOfHour(Date date);
    static Date startOfDay(Date date);

    static constexpr int maximumHourlyBuckets = 24;
    static constexpr int maximumDailyRecords = 366;
    static const QString dailyUsageKey; // "BandwidthDailyUsage"

signals:
    void currentDownloadRateChanged();
    void currentUploadRateChanged();
    void totalDownloadChanged();
    void totalUploadChanged();
    void hourlyUsageChanged();
    void appUsageChanged();
    void dailyUsageChanged();
    void countersAvailableChanged();
    void processTrafficAvailableChanged();

private:
    void loadSavedUsage();
    void updateHourlyUsage(Date now, quint64 download, quint64 upload);
    void updateDailyUsage(Date now, quint64 download, quint64 upload);
    void measureProcesses(Date now);
    void updateAppUsage(const std::vector<SocketDiag::ProcessBytes> &moved, Date at, double elapsed);

    Config config_;
    TimeProviding &clock_;
    QTimer timer_;

    std::vector<AppBandwidthUsage> appUsage_;
    qint64 totalDownload_ = 0;
    qint64 totalUpload_ = 0;
    double currentDownloadRate_ = 0;
    double currentUploadRate_ = 0;
    std::vector<DailyUsage> dailyUsage_;
    std::vector<HourlyUsage> hourlyUsage_;
    std::optional<Date> lastUpdateTime_;

    std::map<QString, InterfaceCounters::Counter> lastCounters_; // by interface name
    bool countersAvailable_ = true;
    std::optional<bool> processTrafficAvailable_;
    bool processMeasureRunning_ = false;
    std::optional<Date> lastProcessMeasure_;
    bool unsavedUsage_ = false;
};

} // namespace tesmar
