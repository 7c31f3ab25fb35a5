#include "Services/BandwidthMonitorService.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTextStream>

#include "Platform/BackgroundTask.h"
#include "Platform/UserDefaults.h"
#include "Utilities/NumberFormatters.h"
#include "Utilities/PollingInterval.h"
#include "Utilities/Uuid.h"

namespace tesmar {

const QString BandwidthMonitorService::dailyUsageKey = QStringLiteral("BandwidthDailyUsage");

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();

void log(const QString &line) { QTextStream(stdout) << "[BandwidthMonitor] " << line << Qt::endl; }

quint64 addCapped(quint64 a, quint64 b) { return a > ~quint64(0) - b ? ~quint64(0) : a + b; }

qint64 toInt64(quint64 value) { return value > quint64(int64Max) ? int64Max : qint64(value); }

qint64 addCapped(qint64 total, quint64 more)
{
    // Totals are never negative here; keep them within range whatever is added.
    const quint64 room = quint64(int64Max - std::max<qint64>(total, 0));
    return more > room ? int64Max : total + qint64(more);
}

// Milliseconds since 1970, the key that tells clock hours apart.
qint64 millisecondKey(Date date) { return qint64(std::llround(secondsSince1970(date) * 1000.0)); }

// "1,000": the whole number with a comma every three digits, whatever the locale.
QString grouped(quint64 value)
{
    QString digits = QString::number(value);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

// `value` with at most `decimals` decimals, trailing zeros (and a bare point) dropped.
QString trimmedFixed(double value, int decimals)
{
    QString text = NumberFormatters::fixed(value, decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

// --- Records ---------------------------------------------------------------------------------

qint64 BandwidthMonitorService::AppBandwidthUsage::totalBytes() const
{
    return addCapped(std::max<qint64>(downloadBytes, 0), quint64(std::max<qint64>(uploadBytes, 0)));
}

QString BandwidthMonitorService::AppBandwidthUsage::formattedDownload() const { return formatByteCount(downloadBytes); }

QString BandwidthMonitorService::AppBandwidthUsage::formattedUpload() const { return formatByteCount(uploadBytes); }

QString BandwidthMonitorService::AppBandwidthUsage::formattedTotal() const { return formatByteCount(totalBytes()); }

QString BandwidthMonitorService::HourlyUsage::formattedHour() const
{
    return toQDateTime(hour).toString(QStringLiteral("HH:00"));
}

BandwidthMonitorService::Config BandwidthMonitorService::Config::standard()
{
    Config config;
    config.readCounters = [] { return InterfaceCounters::readCounted(); };
    auto meter = std::make_shared<SocketDiag::TrafficMeter>();
    config.measureProcesses = [meter] { return meter->measure(); };
    return config;
}

// --- Life cycle ------------------------------------------------------------------------------

BandwidthMonitorService::BandwidthMonitorService(QObject *parent)
    : BandwidthMonitorService(Config::standard(), SystemTimeProvider::shared(), parent)
{
}

BandwidthMonitorService::BandwidthMonitorService(Config config, TimeProviding &clock, QObject *parent)
    : QObject(parent), config_(std::move(config)), clock_(clock)
{
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &BandwidthMonitorService::updateNetworkStats);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &BandwidthMonitorService::save);
    loadSavedUsage();
    // Clearing all data removes the stored days: the copy here goes too, or stopping would write
    // them back.
    const QString file = config_.userDefaultsFile.isEmpty() ? UserDefaults::standardFilePath() : config_.userDefaultsFile;
    connect(&UserDefaultsRemovals::instance(), &UserDefaultsRemovals::removed, this,
        [this, file](const QString &removedFrom, const QString &key) {
            if (key != dailyUsageKey || removedFrom != file || dailyUsage_.empty())
                return;
            dailyUsage_.clear();
            unsavedUsage_ = false;
            emit dailyUsageChanged();
        });
}

BandwidthMonitorService::~BandwidthMonitorService()
{
    if (unsavedUsage_)
        save();
}

void BandwidthMonitorService::start(double interval)
{
    updateNetworkStats();
    timer_.start(pollingIntervalMs(interval, 2.0));
}

void BandwidthMonitorService::stop()
{
    timer_.stop();
    save();
}

// --- One sample ------------------------------------------------------------------------------

void BandwidthMonitorService::updateNetworkStats()
{
    const Date now = clock_.now();
    const std::optional<std::vector<InterfaceCounters::Counter>> counters =
        config_.readCounters ? config_.readCounters() : std::nullopt;
    if (!counters) {
        // Nothing else is published for this sample; the next good one measures from the last good one.
        if (countersAvailable_) {
            log(QStringLiteral("Cannot read the interface counters"));
            countersAvailable_ = false;
            emit countersAvailableChanged();
        }
        measureProcesses(now);
        return;
    }
    if (!countersAvailable_) {
        countersAvailable_ = true;
        emit countersAvailableChanged();
    }

    const bool haveBase = lastUpdateTime_.has_value();
    quint64 received = 0, sent = 0;             // the counters' sums
    quint64 receivedDelta = 0, sentDelta = 0;   // bytes since the previous sample
    std::map<QString, InterfaceCounters::Counter> next;
    for (const InterfaceCounters::Counter &counter : *counters) {
        if (!next.emplace(counter.name, counter).second)
            continue; // the same interface twice in one reading: the first one holds
        received = addCapped(received, counter.receivedBytes);
        sent = addCapped(sent, counter.sentBytes);
        const auto before = lastCounters_.find(counter.name);
        if (!haveBase || before == lastCounters_.end())
            continue; // first seen: a new base
        // A counter below its last value was reset or wrapped: a new base, nothing counted.
        if (counter.receivedBytes >= before->second.receivedBytes)
            receivedDelta = addCapped(receivedDelta, counter.receivedBytes - before->second.receivedBytes);
        if (counter.sentBytes >= before->second.sentBytes)
            sentDelta = addCapped(sentDelta, counter.sentBytes - before->second.sentBytes);
    }
    lastCounters_ = std::move(next); // interfaces that went away are forgotten

    if (haveBase) {
        const double elapsed = secondsBetween(*lastUpdateTime_, now);
        if (elapsed > 0) {
            currentDownloadRate_ = double(receivedDelta) / elapsed;
            currentUploadRate_ = double(sentDelta) / elapsed;
            emit currentDownloadRateChanged();
            emit currentUploadRateChanged();
        }
    }
    totalDownload_ = toInt64(received);
    totalUpload_ = toInt64(sent);
    lastUpdateTime_ = now;
    emit totalDownloadChanged();
    emit totalUploadChanged();

    updateHourlyUsage(now, receivedDelta, sentDelta);
    if (haveBase)
        updateDailyUsage(now, receivedDelta, sentDelta);
    measureProcesses(now);
}

void BandwidthMonitorService::updateHourlyUsage(Date now, quint64 download, quint64 upload)
{
    const Date hourStart = startOfHour(now);
    const qint64 key = millisecondKey(hourStart);
    auto bucket = std::find_if(hourlyUsage_.begin(), hourlyUsage_.end(),
        [key](const HourlyUsage &h) { return millisecondKey(h.hour) == key; });
    if (bucket != hourlyUsage_.end()) {
        bucket->downloadBytes = addCapped(bucket->downloadBytes, download);
        bucket->uploadBytes = addCapped(bucket->uploadBytes, upload);
    } else {
        // Kept oldest first, also when the clock was set back.
        const auto position = std::find_if(hourlyUsage_.begin(), hourlyUsage_.end(),
            [key](const HourlyUsage &h) { return millisecondKey(h.hour) > key; });
        hourlyUsage_.insert(position, HourlyUsage{newUuid(), hourStart, toInt64(download), toInt64(upload)});
        while (hourlyUsage_.size() > std::size_t(maximumHourlyBuckets))
            hourlyUsage_.erase(hourlyUsage_.begin());
    }
    emit hourlyUsageChanged();
}

void BandwidthMonitorService::updateDailyUsage(Date now, quint64 download, quint64 upload)
{
    const QDate today = toQDateTime(now).date();
    // Today is nearly always the last record: search from the end.
    const auto found = std::find_if(dailyUsage_.rbegin(), dailyUsage_.rend(),
        [&today](const DailyUsage &d) { return toQDateTime(d.date).date() == today; });
    if (found != dailyUsage_.rend()) {
        auto record = std::prev(found.base());
        record->downloadBytes = addCapped(record->downloadBytes, download);
        record->uploadBytes = addCapped(record->uploadBytes, upload);
    } else {
        dailyUsage_.push_back(DailyUsage{newUuid(), startOfDay(now), toInt64(download), toInt64(upload)});
        while (dailyUsage_.size() > std::size_t(maximumDailyRecords))
            dailyUsage_.erase(dailyUsage_.begin());
    }
    unsavedUsage_ = true;
    emit dailyUsageChanged();
}

// --- Processes -------------------------------------------------------------------------------

void BandwidthMonitorService::measureProcesses(Date now)
{
    if (!config_.measureProcesses || processMeasureRunning_)
        return; // the reading still running covers this interval too
    processMeasureRunning_ = true;
    BackgroundTask::run(
        this, [measure = config_.measureProcesses] { return measure(); },
        [this, now](std::optional<std::vector<SocketDiag::ProcessBytes>> moved) {
            processMeasureRunning_ = false;
            const bool available = moved.has_value();
            if (processTrafficAvailable_ != available) {
                if (!available)
                    log(QStringLiteral("Per-application traffic is unavailable (sock_diag)"));
                processTrafficAvailable_ = available;
                emit processTrafficAvailableChanged();
            }
            if (!moved)
                return;
            const std::optional<Date> previous = lastProcessMeasure_;
            lastProcessMeasure_ = now;
            if (previous)
                updateAppUsage(*moved, now, secondsBetween(*previous, now));
        },
        config_.pool);
}

void BandwidthMonitorService::updateAppUsage(const std::vector<SocketDiag::ProcessBytes> &moved, Date at, double elapsed)
{
    for (AppBandwidthUsage &row : appUsage_) {
        row.downloadRate = 0;
        row.uploadRate = 0;
    }
    for (const SocketDiag::ProcessBytes &process : moved) {
        if (process.name.isEmpty() || (process.receivedBytes == 0 && process.sentBytes == 0))
            continue;
        auto row = std::find_if(appUsage_.begin(), appUsage_.end(),
            [&process](const AppBandwidthUsage &r) { return r.bundleIdentifier == process.name; });
        if (row == appUsage_.end()) {
            appUsage_.push_back(AppBandwidthUsage{newUuid(), process.name, process.name, 0, 0, at, QStringLiteral("app.fill")});
            row = appUsage_.end() - 1;
        }
        row->downloadBytes = addCapped(row->downloadBytes, process.receivedBytes);
        row->uploadBytes = addCapped(row->uploadBytes, process.sentBytes);
        row->lastActive = at;
        if (elapsed > 0) {
            row->downloadRate = double(process.receivedBytes) / elapsed;
            row->uploadRate = double(process.sentBytes) / elapsed;
        }
    }
    emit appUsageChanged();
}

// --- Saving ----------------------------------------------------------------------------------

void BandwidthMonitorService::save()
{
    UserDefaults defaults = config_.userDefaultsFile.isEmpty() ? UserDefaults() : UserDefaults(config_.userDefaultsFile);
    if (defaults.setData(dailyUsageKey, encodeDailyUsage(dailyUsage_)))
        unsavedUsage_ = false;
    else
        log(QStringLiteral("Could not save the daily usage"));
}

void BandwidthMonitorService::loadSavedUsage()
{
    const UserDefaults defaults =
        config_.userDefaultsFile.isEmpty() ? UserDefaults() : UserDefaults(config_.userDefaultsFile);
    const std::optional<QByteArray> data = defaults.data(dailyUsageKey);
    if (!data) {
        if (defaults.contains(dailyUsageKey))
            log(QStringLiteral("The stored daily usage is not data; starting a new list"));
        return;
    }
    StoredDailyUsage stored = decodeDailyUsage(*data);
    if (!stored.readable)
        log(QStringLiteral("The stored daily usage cannot be read; starting a new list"));
    else if (stored.skipped > 0)
        log(QStringLiteral("Skipped %1 unreadable daily usage records").arg(stored.skipped));
    dailyUsage_ = std::move(stored.records);
    emit dailyUsageChanged();
}

QByteArray BandwidthMonitorService::encodeDailyUsage(const std::vector<DailyUsage> &records)
{
    QJsonArray array;
    for (const DailyUsage &record : records) {
        QJsonObject object;
        object.insert(QStringLiteral("date"), secondsSince1970(record.date));
        object.insert(QStringLiteral("dl"), double(record.downloadBytes));
        object.insert(QStringLiteral("ul"), double(record.uploadBytes));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

BandwidthMonitorService::StoredDailyUsage BandwidthMonitorService::decodeDailyUsage(const QByteArray &data)
{
    StoredDailyUsage result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        result.readable = false;
        return result;
    }
    // Byte counts must be whole-number-able and fit a 64-bit integer: 2^63 itself does not.
    const auto byteCount = [](const QJsonValue &value) -> std::optional<qint64> {
        if (!value.isDouble())
            return std::nullopt;
        const double d = value.toDouble();
        if (!std::isfinite(d) || d < 0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(d); // the fraction dropped
    };
    for (const QJsonValue &element : document.array()) {
        const QJsonObject object = element.toObject();
        const QJsonValue date = object.value(QStringLiteral("date"));
        const auto download = byteCount(object.value(QStringLiteral("dl")));
        const auto upload = byteCount(object.value(QStringLiteral("ul")));
        if (!element.isObject() || !date.isDouble() || !std::isfinite(date.toDouble()) || !download || !upload) {
            ++result.skipped;
            continue;
        }
        result.records.push_back(DailyUsage{newUuid(), dateFromSecondsSince1970(date.toDouble()), *download, *upload});
    }
    return result;
}

// --- Texts and calendar ----------------------------------------------------------------------

QString BandwidthMonitorService::formatBytesPerSecond(double v)
{
    if (v >= 1'000'000'000.0)
        return NumberFormatters::fixed(v / 1'000'000'000.0, 1) + QStringLiteral(" GB/s");
    if (v >= 1'000'000.0)
        return NumberFormatters::fixed(v / 1'000'000.0, 1) + QStringLiteral(" MB/s");
    if (v >= 1'000.0)
        return NumberFormatters::fixed(v / 1'000.0, 1) + QStringLiteral(" KB/s");
    return NumberFormatters::fixed(v, 0) + QStringLiteral(" B/s");
}

QString BandwidthMonitorService::formatByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const bool negative = bytes < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(bytes) : quint64(bytes);
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude == 1)
        return sign + QStringLiteral("1 byte");
    if (magnitude < 1024)
        return sign + grouped(magnitude) + QStringLiteral(" bytes");

    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    constexpr int unitCount = int(std::size(units));
    int unit = 0;
    double value = double(magnitude) / 1024.0;
    while (unit + 1 < unitCount && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    const auto decimalsOf = [](int u) { return u == 0 ? 0 : u == 1 ? 1 : 2; };
    QString number = trimmedFixed(value, decimalsOf(unit));
    // Rounding may reach the next unit ("1024 KB"): say "1 MB" instead.
    if (unit + 1 < unitCount && number.toDouble() >= 1024.0) {
        ++unit;
        number = trimmedFixed(value / 1024.0, decimalsOf(unit));
    }
    return sign + number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

Date BandwidthMonitorService::startOfHour(Date date)
{
    const QDateTime local = toQDateTime(date);
    const QTime time = local.time();
    const qint64 intoHour = (qint64(time.minute()) * 60 + time.second()) * 1000 + time.msec();
    return dateFromSecondsSince1970(double(local.toMSecsSinceEpoch() - intoHour) / 1000.0);
}

Date BandwidthMonitorService::startOfDay(Date date)
{
    return fromQDateTime(toQDateTime(date).date().startOfDay());
}

} // namespace tesmar
