#pragma once

// Stores of 2-second samples for the store benchmarks, built once and kept in a cache folder next to
// the benchmark programs (build/<dir>/bench/bench-cache, or $TESMAR_BENCH_CACHE).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Utilities/Uuid.h"

namespace tesmar::bench {

// The newest sample of every store; the benchmarks' clocks start here.
constexpr double kStoreEnd = 1'797'100'874.0;
constexpr qint64 kSamplesPerDay = 43'200;

inline QString cacheFolder()
{
    const QByteArray env = qgetenv("TESMAR_BENCH_CACHE");
    QString dir = env.isEmpty() ? QString() : QString::fromLocal8Bit(env);
    if (dir.isEmpty()) {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        const QString exe = n > 0 ? QString::fromLocal8Bit(buffer, static_cast<int>(n)) : QStringLiteral("./x");
        dir = QFileInfo(exe).absolutePath() + QStringLiteral("/bench-cache");
    }
    QDir().mkpath(dir);
    return dir;
}

inline qint64 rowCount(const QString &path)
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM health_checks;", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

inline void removeStore(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

// A sample as the health check makes it: mostly connected, with an outage now and then.
class SampleMaker {
public:
    explicit SampleMaker(unsigned seed = 7) : rng_(seed) {}

    NetworkMetric make(double timestamp)
    {
        if (outageLeft_ > 0) {
            --outageLeft_;
        } else if (std::uniform_int_distribution<int>(0, 2999)(rng_) == 0) {
            outageLeft_ = std::uniform_int_distribution<int>(2, 60)(rng_);
        }
        const bool up = outageLeft_ == 0;
        std::normal_distribution<double> latency(24.0, 6.0);
        NetworkMetric m;
        m.id = QUuid::fromRfc4122(randomBytes());
        m.timestamp = dateFromSecondsSince1970(timestamp);
        m.gatewayReachable = true;
        m.internetReachable = up;
        m.gatewayLatencyMs = 1.5 + std::uniform_real_distribution<double>(0, 3)(rng_);
        if (up)
            m.internetLatencyMs = std::max(1.0, latency(rng_));
        m.packetLossPercent = up ? 0.0 : 100.0;
        m.jitterMs = std::uniform_real_distribution<double>(0, 4)(rng_);
        m.httpStatusCode = up ? std::optional<int>(200) : std::nullopt;
        if (up)
            m.httpResponseTimeMs = 120 + std::uniform_real_distribution<double>(0, 80)(rng_);
        m.httpSuccess = up;
        m.dnsResolutionTimeMs = 8 + std::uniform_real_distribution<double>(0, 10)(rng_);
        m.dnsSuccess = up;
        m.ssid = QStringLiteral("HomeNet 5G");
        m.interfaceName = QStringLiteral("wlp2s0");
        m.localIP = QStringLiteral("192.168.1.23");
        m.gatewayIP = QStringLiteral("192.168.1.1");
        return m;
    }

private:
    QByteArray randomBytes()
    {
        QByteArray bytes(16, Qt::Uninitialized);
        for (int i = 0; i < 16; i += 4) {
            const quint32 v = rng_();
            std::memcpy(bytes.data() + i, &v, 4);
        }
        bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
        return bytes;
    }

    std::mt19937 rng_;
    int outageLeft_ = 0;
};

inline void bindText(sqlite3_stmt *st, int index, const std::optional<QString> &text)
{
    if (text) {
        const QByteArray utf8 = text->toUtf8();
        sqlite3_bind_text(st, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(st, index);
    }
}

inline void bindReal(sqlite3_stmt *st, int index, const std::optional<double> &value)
{
    value ? sqlite3_bind_double(st, index, *value) : sqlite3_bind_null(st, index);
}

// What a store holds besides its samples.
enum class StoreEvents { none, hourly };

// A store of `days` days of samples every 2 s ending at kStoreEnd, made by the program's own schema
// and filled in one transaction through one prepared statement. With StoreEvents::hourly it also
// holds one latency event an hour (35 s long), as an export of a long history meets them.
inline QString ensureStore(int days, StoreEvents events = StoreEvents::none)
{
    const qint64 samples = days * kSamplesPerDay;
    const QString path = cacheFolder()
        + (events == StoreEvents::hourly ? QStringLiteral("/store-%1d-events.db") : QStringLiteral("/store-%1d.db")).arg(days);
    if (QFileInfo::exists(path) && rowCount(path) == samples)
        return path;
    removeStore(path);
    const QString building = path + QStringLiteral(".building");
    removeStore(building);
    std::fprintf(stderr, "building %s (%lld samples)...\n", qPrintable(path), static_cast<long long>(samples));

    MockTimeProvider clock(dateFromSecondsSince1970(kStoreEnd));
    {
        DatabaseService store(building, clock);
        if (!store.initialize())
            return {};
    }
    sqlite3 *db = nullptr;
    sqlite3_open(building.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO health_checks VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);", -1,
                       &st, nullptr);
    SampleMaker maker;
    const double start = kStoreEnd - 2.0 * static_cast<double>(samples - 1);
    for (qint64 i = 0; i < samples; ++i) {
        const NetworkMetric m = maker.make(start + 2.0 * static_cast<double>(i));
        bindText(st, 1, uuidText(m.id));
        sqlite3_bind_double(st, 2, secondsSince1970(m.timestamp));
        sqlite3_bind_int(st, 3, m.gatewayReachable);
        sqlite3_bind_int(st, 4, m.internetReachable);
        bindReal(st, 5, m.gatewayLatencyMs);
        bindReal(st, 6, m.internetLatencyMs);
        sqlite3_bind_double(st, 7, m.packetLossPercent);
        bindReal(st, 8, m.jitterMs);
        m.httpStatusCode ? sqlite3_bind_int(st, 9, *m.httpStatusCode) : sqlite3_bind_null(st, 9);
        bindReal(st, 10, m.httpResponseTimeMs);
        sqlite3_bind_int(st, 11, m.httpSuccess);
        bindReal(st, 12, m.dnsResolutionTimeMs);
        sqlite3_bind_int(st, 13, m.dnsSuccess);
        bindText(st, 14, m.ssid);
        bindText(st, 15, m.interfaceName);
        bindText(st, 16, m.localIP);
        bindText(st, 17, m.gatewayIP);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
            break;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (events == StoreEvents::hourly) {
        sqlite3_prepare_v2(db,
            "INSERT INTO events VALUES (?1, ?2, ?3, 'Latency Dip', 'moderate', 'ISP', "
            "'Latency exceeded 120ms for 10 seconds', 180.5, 120.0);",
            -1, &st, nullptr);
        for (qint64 h = 0; h < days * 24; ++h) {
            bindText(st, 1, uuidText(newUuid()));
            sqlite3_bind_double(st, 2, start + 3600.0 * static_cast<double>(h) + 60.0);
            sqlite3_bind_double(st, 3, start + 3600.0 * static_cast<double>(h) + 95.0);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT; PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const bool complete = rowCount(building) == samples && QFile::rename(building, path);
    removeStore(building); // what is left of it: the empty -wal and -shm files
    return complete ? path : QString();
}

// What the monitoring loop does between two statistics refreshes: the next sample 2 s after `t`
// (which moves on), stored through `writer`, the clock just past it, and the `recent` window
// moved on by one sample.
inline void storeNextSample(double &t, MockTimeProvider &clock, SampleMaker &maker, DatabaseService &writer,
    std::vector<NetworkMetric> &recent)
{
    t += 2;
    clock.set(dateFromSecondsSince1970(t + 0.3));
    const NetworkMetric m = maker.make(t);
    writer.saveMetric(m);
    recent.erase(recent.begin());
    recent.push_back(m);
}

// A private copy of a cached store, for benchmarks that change it.
inline bool copyStore(const QString &from, const QString &to)
{
    removeStore(to);
    return QFile::copy(from, to);
}

} // namespace tesmar::bench
