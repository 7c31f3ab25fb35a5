// Statistics of the store: uptime over every sample, latency over a recent window, the quality score
// of a list of samples and the data-usage summary.
//
// Uptime and latency are asked for on every monitoring tick, so they are kept as running figures in
// the object's StatisticsCache and brought up to date from the rows added since the previous call.
// A change counter kept by triggers on health_checks (see DatabaseService.cpp) tells when rows were
// deleted, replaced or put into the past, by this or any other connection; the figures are then
// computed afresh in one pass. Either way the results are those of a full walk over the rows that
// loadAllMetrics() and loadRecentMetrics() return.
//
// A run of connected samples ends at a disconnected sample and at a gap between two samples that
// no interval between checks explains: the time the checks did not run, and a jump of the clock, is
// no uptime. The run going on now is the one open at the newest sample, or else at the last one
// stored (samples dated ahead by a clock that ran fast are no part of it), while that sample is
// within such a gap of now.

#include <algorithm>
#include <cmath>

#include <sqlite3.h>

#include "Services/DatabaseService.h"
#include "Services/SqliteStatement.h"
#include "Services/StatisticsCache.h"
#include "Utilities/DateFormatters.h"

namespace tesmar {

namespace {

QString percentText(double value) { return QString::number(value, 'f', 1) + QLatin1Char('%'); }

QString millisecondsText(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" ms"); }

// clamp(Int(x)) to 0...100, with a guard for values that are not finite.
int clampedScore(double value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= 100)
        return 100;
    return static_cast<int>(value); // truncates toward zero
}

// Drops trailing zeros of a fixed-point text ("1.50" -> "1.5", "2.00" -> "2").
QString trimmedNumber(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

// MARK: - Record texts

QString DatabaseService::UptimeStats::uptimeFormatted() const { return percentText(uptimePercentage); }

QString DatabaseService::UptimeStats::currentUptimeFormatted() const
{
    return DateFormatters::formatDuration(currentUptimeSeconds);
}

QString DatabaseService::UptimeStats::longestUptimeFormatted() const
{
    return DateFormatters::formatDuration(longestUptimeSeconds);
}

QString DatabaseService::LatencyStats::averageFormatted() const { return millisecondsText(average); }
QString DatabaseService::LatencyStats::minimumFormatted() const { return millisecondsText(minimum); }
QString DatabaseService::LatencyStats::maximumFormatted() const { return millisecondsText(maximum); }
QString DatabaseService::LatencyStats::medianFormatted() const { return millisecondsText(median); }
QString DatabaseService::LatencyStats::p95Formatted() const { return millisecondsText(p95); }

QString DatabaseService::NetworkQualityScore::grade() const
{
    if (overallScore >= 90 && overallScore <= 100)
        return QStringLiteral("A+");
    if (overallScore >= 80 && overallScore <= 89)
        return QStringLiteral("A");
    if (overallScore >= 70 && overallScore <= 79)
        return QStringLiteral("B");
    if (overallScore >= 60 && overallScore <= 69)
        return QStringLiteral("C");
    if (overallScore >= 50 && overallScore <= 59)
        return QStringLiteral("D");
    return QStringLiteral("F");
}

QString DatabaseService::NetworkQualityScore::gradeDescription() const
{
    if (overallScore >= 90 && overallScore <= 100)
        return QStringLiteral("Excellent");
    if (overallScore >= 80 && overallScore <= 89)
        return QStringLiteral("Very Good");
    if (overallScore >= 70 && overallScore <= 79)
        return QStringLiteral("Good");
    if (overallScore >= 60 && overallScore <= 69)
        return QStringLiteral("Fair");
    if (overallScore >= 50 && overallScore <= 59)
        return QStringLiteral("Poor");
    return QStringLiteral("Very Poor");
}

// A decimal (1000-based) file size: whole kilobytes, megabytes with one decimal, gigabytes with two,
// trailing zeros dropped: "0 KB", "12 KB", "3.4 MB", "1.23 GB".
QString DatabaseService::DataUsageStats::formattedSize() const
{
    const double bytes = static_cast<double>(std::max<qint64>(databaseSizeBytes, 0));
    if (bytes == 0)
        return QStringLiteral("0 KB");
    const double kb = bytes / 1e3;
    if (std::round(kb) < 1000)
        return QString::number(std::max(1.0, std::round(kb)), 'f', 0) + QStringLiteral(" KB");
    const double mb = bytes / 1e6;
    if (std::round(mb * 10) / 10 < 1000)
        return trimmedNumber(mb, 1) + QStringLiteral(" MB");
    return trimmedNumber(bytes / 1e9, 2) + QStringLiteral(" GB");
}

// MARK: - Running figures

void DatabaseService::StatisticsCache::UptimeWalk::add(double timestamp, bool isConnected)
{
    const bool isFirst = total == 0;
    ++total;
    if (!first)
        first = timestamp;
    last = timestamp;
    if (!isConnected) {
        closeRun();
        return;
    }
    ++connected;
    if (runStart && timestamp - *lastConnected > maxRunGapSeconds)
        closeRun();
    if (!runStart) {
        runStart = timestamp;
        leadOpen = isFirst;
    }
    lastConnected = timestamp;
    if (leadOpen)
        leadEnd = timestamp;
}

void DatabaseService::StatisticsCache::UptimeWalk::closeRun()
{
    if (runStart && lastConnected)
        longest = std::max(longest, *lastConnected - *runStart);
    runStart.reset();
    lastConnected.reset();
    leadOpen = false;
}

void DatabaseService::StatisticsCache::UptimeWalk::append(const UptimeWalk &later)
{
    if (later.total == 0)
        return;
    if (total == 0) {
        *this = later;
        return;
    }
    total += later.total;
    connected += later.connected;
    last = later.last;
    // The open run goes on into the run `later` begins with when that follows without a gap.
    if (runStart && later.leadEnd && *later.first - *lastConnected <= maxRunGapSeconds) {
        if (leadOpen)
            leadEnd = later.leadEnd;
        if (later.leadOpen) {
            lastConnected = later.lastConnected;
        } else {
            longest = std::max(longest, *later.leadEnd - *runStart);
            runStart = later.runStart;
            lastConnected = later.lastConnected;
            leadOpen = false;
        }
    } else {
        closeRun();
        runStart = later.runStart;
        lastConnected = later.lastConnected;
    }
    longest = std::max(longest, later.longest);
}

double DatabaseService::StatisticsCache::UptimeWalk::longestRun() const
{
    return runStart && lastConnected ? std::max(longest, *lastConnected - *runStart) : longest;
}

void DatabaseService::StatisticsCache::LatencyWindow::push(const Entry &entry)
{
    // Appended rows come in time order, but rows dated later (by a clock that ran ahead) may be in
    // the window already: the entries stay in time order, so that the oldest leave first.
    if (entries.empty() || entries.back().timestamp <= entry.timestamp) {
        entries.push_back(entry);
    } else {
        entries.insert(std::upper_bound(entries.begin(), entries.end(), entry.timestamp,
                           [](double t, const Entry &e) { return t < e.timestamp; }),
            entry);
    }
    if (entry.latency)
        sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), *entry.latency), *entry.latency);
}

void DatabaseService::StatisticsCache::LatencyWindow::load(std::vector<Entry> oldestFirst)
{
    entries.assign(oldestFirst.begin(), oldestFirst.end());
    sorted.clear();
    sorted.reserve(entries.size());
    for (const Entry &e : entries) {
        if (e.latency)
            sorted.push_back(*e.latency);
    }
    std::sort(sorted.begin(), sorted.end());
}

void DatabaseService::StatisticsCache::LatencyWindow::popFront()
{
    const Entry &front = entries.front();
    if (front.latency) {
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), *front.latency);
        if (it != sorted.end())
            sorted.erase(it);
    }
    entries.pop_front();
}

void DatabaseService::StatisticsCache::LatencyWindow::trim(double windowCutoff)
{
    while (!entries.empty() && entries.front().timestamp <= windowCutoff)
        popFront();
}

std::optional<qint64> DatabaseService::readHealthCheckGeneration()
{
    return queryInteger(db_, "SELECT generation FROM health_check_changes WHERE id = 1;");
}

namespace {

QByteArray idBytes(sqlite3_stmt *row, int col)
{
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(row, col));
    return QByteArray(bytes, sqlite3_column_bytes(row, col));
}

} // namespace

bool DatabaseService::sampleStands(qint64 rowid, const QByteArray &id)
{
    if (rowid == kNoRowid)
        return true; // nothing read yet: every row is new
    SqliteStatement st(db_, "SELECT id FROM health_checks WHERE rowid = ?;");
    st.bindInt64(1, rowid);
    return st.step() == SQLITE_ROW && idBytes(st.get(), 0) == id;
}

// MARK: - Uptime

DatabaseService::UptimeStats DatabaseService::getUptimeStats()
{
    using Walk = StatisticsCache::UptimeWalk;
    auto &u = stats_->uptime;
    if (db_) {
        // One read transaction, so the change counter and the rows come from the same snapshot.
        SqliteTransaction read(db_, SqliteTransaction::Mode::deferred);
        const auto generation = read.active() ? readHealthCheckGeneration() : std::nullopt;
        const bool fresh = !generation || generation != u.generation || !sampleStands(u.lastRowid, u.lastId);
        if (fresh)
            u.reset();
        // Walks the rows a statement yields (rowid, timestamp, internet_reachable, id) into `into`,
        // or, with `apart`, those dated later than `last` into that one.
        const auto walk = [](SqliteStatement &st, Walk &into, Walk *apart = nullptr, double last = 0) {
            int rc;
            while ((rc = st.step()) == SQLITE_ROW) {
                sqlite3_stmt *row = st.get();
                // Rows whose id cannot be read are not samples (the loads skip them too).
                if (!column::isUuidText(row, 2))
                    continue;
                const double timestamp = column::real(row, 0);
                (apart && timestamp > last ? *apart : into).add(timestamp, column::flag(row, 1));
            }
            return rc;
        };
        // The row added last: the figures go up to its date.
        SqliteStatement newest(db_, "SELECT rowid, timestamp, id FROM health_checks ORDER BY rowid DESC LIMIT 1;");
        int rc = newest.step();
        if (rc == SQLITE_ROW && column::int64(newest.get(), 0) != u.lastRowid) {
            const qint64 lastRowid = column::int64(newest.get(), 0);
            const double lastTimestamp = column::real(newest.get(), 1);
            if (fresh) {
                SqliteStatement st(db_, "SELECT timestamp, internet_reachable, id FROM health_checks "
                                        "ORDER BY timestamp, rowid;");
                rc = walk(st, u.upToLast, &u.later, lastTimestamp);
            } else {
                // The rows added since, and those dated between the last row read and the last one
                // added: all of them sort after the rows walked.
                SqliteStatement st(db_, "SELECT timestamp, internet_reachable, id FROM health_checks "
                                        "WHERE timestamp >= ?1 AND timestamp <= ?3 AND (timestamp > ?1 OR rowid > ?2) "
                                        "ORDER BY timestamp, rowid;");
                st.bindDouble(1, u.lastTimestamp);
                st.bindInt64(2, u.lastRowid);
                st.bindDouble(3, lastTimestamp);
                rc = walk(st, u.upToLast);
                // Those dated later, once the rows added reach the first of them.
                if (rc == SQLITE_DONE && u.later.first && *u.later.first <= lastTimestamp) {
                    u.later = Walk();
                    SqliteStatement later(db_, "SELECT timestamp, internet_reachable, id FROM health_checks "
                                               "WHERE timestamp > ? ORDER BY timestamp, rowid;");
                    later.bindDouble(1, lastTimestamp);
                    rc = walk(later, u.later);
                }
            }
            u.lastRowid = lastRowid;
            u.lastId = idBytes(newest.get(), 2);
            u.lastTimestamp = lastTimestamp;
        } else if (rc == SQLITE_ROW) {
            rc = SQLITE_DONE; // nothing added
        }
        // Complete figures are tied to the counter; after a failure the next call starts afresh.
        u.generation = rc == SQLITE_DONE && read.active() ? generation : std::nullopt;
        read.commit();
    }

    Walk all = u.upToLast;
    all.append(u.later);
    UptimeStats stats;
    stats.totalChecks = all.total;
    stats.connectedChecks = all.connected;
    stats.uptimePercentage =
        all.total > 0 ? static_cast<double>(all.connected) / static_cast<double>(all.total) * 100.0 : 0.0;
    stats.longestUptimeSeconds = all.longestRun();
    // The run going on now: the one open at the newest sample, or else at the last one added (the
    // samples dated later are a clock's that ran ahead), while its last sample is near now.
    const double now = secondsSince1970(clock_.now());
    const auto goingOn = [now](const Walk &w) -> std::optional<double> {
        if (!w.runStart || !w.lastConnected || std::abs(now - *w.lastConnected) > StatisticsCache::maxRunGapSeconds)
            return std::nullopt;
        return std::max(0.0, now - *w.runStart);
    };
    stats.currentUptimeSeconds = goingOn(all).value_or(goingOn(u.upToLast).value_or(0.0));
    if (all.first)
        stats.firstCheckTime = dateFromSecondsSince1970(*all.first);
    if (all.last)
        stats.lastCheckTime = dateFromSecondsSince1970(*all.last);
    return stats;
}

// MARK: - Latency

std::optional<DatabaseService::LatencyStats> DatabaseService::getLatencyStats(int hours)
{
    auto &w = stats_->latency;
    if (!db_) {
        w.reset();
        return std::nullopt;
    }
    const double cutoff = secondsSince1970(clock_.now()) - static_cast<double>(hours) * 3600.0;

    SqliteTransaction read(db_, SqliteTransaction::Mode::deferred);
    const auto generation = read.active() ? readHealthCheckGeneration() : std::nullopt;
    auto readEntry = [](sqlite3_stmt *row) {
        StatisticsCache::LatencyWindow::Entry e{column::real(row, 1), column::int64(row, 0), std::nullopt};
        if (column::isUuidText(row, 2) && !column::isNull(row, 3)) {
            const double latency = column::real(row, 3);
            if (!std::isnan(latency))
                e.latency = latency;
        }
        return e;
    };

    int rc = SQLITE_DONE;
    // A clock that went back widens the window: rows already dropped would count again.
    if (!generation || generation != w.generation || hours != w.hours || cutoff < w.cutoff ||
        !sampleStands(w.lastRowid, w.lastId)) {
        w.reset();
        {
            // Every sample of the window, oldest first, sorted once.
            std::vector<StatisticsCache::LatencyWindow::Entry> oldestFirst;
            SqliteStatement st(db_, "SELECT rowid, timestamp, id, internet_latency_ms FROM health_checks "
                                    "WHERE timestamp > ? ORDER BY timestamp, rowid;");
            st.bindDouble(1, cutoff);
            while ((rc = st.step()) == SQLITE_ROW)
                oldestFirst.push_back(readEntry(st.get()));
            w.load(std::move(oldestFirst));
        }
        // Rows appended from here on come after the largest rowid of the whole table.
        if (rc == SQLITE_DONE) {
            SqliteStatement last(db_, "SELECT rowid, id FROM health_checks ORDER BY rowid DESC LIMIT 1;");
            const int lastRc = last.step();
            if (lastRc == SQLITE_ROW) {
                w.lastRowid = column::int64(last.get(), 0);
                w.lastId = idBytes(last.get(), 1);
            } else if (lastRc != SQLITE_DONE) {
                rc = lastRc;
            }
        }
    } else {
        SqliteStatement st(db_, "SELECT rowid, timestamp, id, internet_latency_ms FROM health_checks "
                                "WHERE rowid > ? ORDER BY rowid;");
        st.bindInt64(1, w.lastRowid);
        while ((rc = st.step()) == SQLITE_ROW) {
            const auto entry = readEntry(st.get());
            if (entry.rowid > w.lastRowid) {
                w.lastRowid = entry.rowid;
                w.lastId = idBytes(st.get(), 2);
            }
            if (entry.timestamp > cutoff)
                w.push(entry);
        }
    }
    w.trim(cutoff);
    w.hours = hours;
    w.cutoff = cutoff;
    w.generation = rc == SQLITE_DONE && read.active() ? generation : std::nullopt;
    read.commit();

    const auto &values = w.sorted;
    const size_t n = values.size();
    if (n == 0)
        return std::nullopt;
    // Sums run over the values in ascending order.
    double sum = 0;
    for (double v : values)
        sum += v;
    const double average = sum / static_cast<double>(n);
    double squares = 0;
    for (double v : values)
        squares += (v - average) * (v - average);

    LatencyStats stats;
    stats.minimum = values.front();
    stats.maximum = values.back();
    stats.average = average;
    stats.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    stats.p95 = values[std::min(static_cast<size_t>(static_cast<double>(n) * 0.95), n - 1)];
    stats.standardDeviation = std::sqrt(squares / static_cast<double>(n));
    stats.sampleCount = static_cast<qint64>(n);
    return stats;
}

// MARK: - Quality score

DatabaseService::NetworkQualityScore DatabaseService::calculateNetworkQualityScore(const std::vector<NetworkMetric> &metrics)
{
    NetworkQualityScore score;
    if (metrics.empty())
        return score;

    double latencySum = 0;
    size_t latencyCount = 0;
    double lossSum = 0;
    double jitterSum = 0;
    size_t jitterCount = 0;
    size_t connected = 0;
    for (const NetworkMetric &m : metrics) {
        if (m.internetLatencyMs) {
            latencySum += *m.internetLatencyMs;
            ++latencyCount;
        }
        lossSum += m.packetLossPercent;
        if (m.jitterMs) {
            jitterSum += *m.jitterMs;
            ++jitterCount;
        }
        if (m.internetReachable)
            ++connected;
    }
    const double count = static_cast<double>(metrics.size());

    if (latencyCount > 0) {
        const double mean = latencySum / static_cast<double>(latencyCount);
        score.latencyScore = clampedScore(100.0 - (mean - 20.0) * 0.4);
    }
    score.packetLossScore = clampedScore(100.0 - lossSum / count * 10.0);
    if (jitterCount > 0) {
        const double mean = jitterSum / static_cast<double>(jitterCount);
        score.stabilityScore = clampedScore(100.0 - 2.0 * mean);
    }
    score.uptimeScore = clampedScore(static_cast<double>(connected) / count * 100.0);
    score.overallScore = clampedScore(score.latencyScore * 0.3 + score.packetLossScore * 0.25 +
                                      score.stabilityScore * 0.2 + score.uptimeScore * 0.25);
    return score;
}

// MARK: - Data usage

DatabaseService::DataUsageStats DatabaseService::getDataUsageStats()
{
    DataUsageStats stats;
    stats.healthCheckCount = getTableCount(Table::healthChecks);
    stats.eventCount = getTableCount(Table::events);
    stats.speedTestCount = getTableCount(Table::speedTests);
    stats.databaseSizeBytes = getDatabaseSize();
    const DateRange range = getDateRange();
    stats.oldestRecord = range.oldest;
    stats.newestRecord = range.newest;
    return stats;
}

} // namespace tesmar
