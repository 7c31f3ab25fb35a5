// Helper of scripts/bench-app: prepares what the running-app benchmarks start the real `tesmar` with,
// and watches its store.
//
//   bench_app_setup settings <Tesmar.conf> [key=value ...]
//       writes the settings document (defaults, then the given members) the way the app stores it
//   bench_app_setup store <metrics.db> <days> <interval-seconds>
//       a store holding `days` days of samples every `interval` seconds up to now (7 days at 2 s:
//       302,400 samples), one event an hour and one speed test a day, written in one transaction
//   bench_app_setup wait-sample <metrics.db> <after-epoch-seconds> <timeout-seconds>
//       polls every 2 ms until a sample newer than the given time is stored; prints the wall-clock
//       time (seconds since 1970) at which it was seen. Exit 1 on time-out.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QStringList>

#include <sqlite3.h>

#include "Models/AppSettings.h"
#include "Platform/UserDefaults.h"
#include "State/StoredSettings.h"
#include "Services/DatabaseService.h"
#include "Utilities/Uuid.h"

using namespace tesmar;

namespace {

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int usage()
{
    std::fprintf(stderr,
        "usage: bench_app_setup settings <Tesmar.conf> [key=value ...]\n"
        "       bench_app_setup store <metrics.db> <days> <interval-seconds>\n"
        "       bench_app_setup wait-sample <metrics.db> <after-epoch-seconds> <timeout-seconds>\n");
    return 64;
}

int writeSettings(const QStringList &args)
{
    if (args.isEmpty())
        return usage();
    QJsonObject document = AppSettings{}.toJson();
    for (const QString &pair : args.mid(1)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(eq);
        const QString value = pair.mid(eq + 1);
        if (eq <= 0 || !document.contains(key)) {
            std::fprintf(stderr, "unknown setting: %s\n", qPrintable(pair));
            return 64;
        }
        const QJsonValue current = document.value(key);
        if (current.isBool())
            document.insert(key, value == QLatin1String("true") || value == QLatin1String("1"));
        else if (current.isDouble())
            document.insert(key, value.toDouble());
        else
            document.insert(key, value);
    }
    UserDefaults defaults(args.first());
    if (!StoredSettings::storeAll(AppSettings::fromJson(document), defaults)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.first()));
        return 1;
    }
    return 0;
}

int buildStore(const QStringList &args)
{
    if (args.size() != 3)
        return usage();
    const QString path = args[0];
    const double days = args[1].toDouble();
    const double interval = args[2].toDouble();
    if (!(days > 0) || !(interval > 0))
        return usage();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    {
        // The app's own schema, indexes and triggers.
        DatabaseService store(path);
        if (!store.initialize())
            return 1;
    }
    const double end = nowSeconds();
    const double start = end - days * 86400.0;
    const auto samples = static_cast<long long>(days * 86400.0 / interval);

    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return 1;
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO health_checks VALUES (?1, ?2, 1, ?3, ?4, ?5, ?6, ?7, 200, ?8, 1, ?9, 1, NULL, 'eth0', "
        "'10.231.1.2', '10.231.1.1');",
        -1, &st, nullptr);
    // Oldest first, the newest one interval before now, as the loop would have left it.
    for (long long i = 0; i < samples; ++i) {
        const QByteArray id = uuidText(newUuid()).toLatin1();
        const bool up = i % 997 != 0;
        sqlite3_bind_text(st, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 2, start + interval * static_cast<double>(i + 1) - interval);
        sqlite3_bind_int(st, 3, up ? 1 : 0);
        sqlite3_bind_double(st, 4, 0.4 + static_cast<double>(i % 13) * 0.05);
        if (up)
            sqlite3_bind_double(st, 5, 12.0 + static_cast<double>(i % 101) * 0.37);
        else
            sqlite3_bind_null(st, 5);
        sqlite3_bind_double(st, 6, up ? 0.0 : 50.0);
        sqlite3_bind_double(st, 7, static_cast<double>(i % 29) * 0.11);
        sqlite3_bind_double(st, 8, 40.0 + static_cast<double>(i % 211) * 0.5);
        sqlite3_bind_double(st, 9, 3.0 + static_cast<double>(i % 17));
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
            return 1;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db,
        "INSERT INTO events VALUES (?1, ?2, ?3, 'Latency Dip', 'moderate', 'ISP', "
        "'Latency exceeded 120ms for 10 seconds', 180.5, 120.0);",
        -1, &st, nullptr);
    for (long long h = 0; h < static_cast<long long>(days * 24); ++h) {
        const QByteArray id = uuidText(newUuid()).toLatin1();
        sqlite3_bind_text(st, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 2, start + 3600.0 * static_cast<double>(h) + 60.0);
        sqlite3_bind_double(st, 3, start + 3600.0 * static_cast<double>(h) + 95.0);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db,
        "INSERT INTO speed_tests VALUES (?1, ?2, 94.5, 18.2, 12.0, 1.5, 'lab', 'lab', 9.5, 1, NULL, 'Manual');", -1,
        &st, nullptr);
    for (long long d = 0; d < static_cast<long long>(days); ++d) {
        const QByteArray id = uuidText(newUuid()).toLatin1();
        sqlite3_bind_text(st, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 2, start + 86400.0 * static_cast<double>(d) + 4000.0);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    const int rc = sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        return 1;
    std::printf("%lld samples from %.3f to %.3f\n", samples, start, start + interval * static_cast<double>(samples - 1));
    return 0;
}

int waitSample(const QStringList &args)
{
    if (args.size() != 3)
        return usage();
    const QByteArray path = args[0].toUtf8();
    const double after = args[1].toDouble();
    const double deadline = nowSeconds() + args[2].toDouble();
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    while (nowSeconds() < deadline) {
        if (!db && sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
        if (db && !st) {
            sqlite3_busy_timeout(db, 100);
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM health_checks WHERE timestamp > ?1;", -1, &st, nullptr) != SQLITE_OK) {
                sqlite3_finalize(st);
                st = nullptr;
            }
        }
        if (st) {
            sqlite3_bind_double(st, 1, after);
            const bool found = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) > 0;
            sqlite3_reset(st);
            if (found) {
                std::printf("%.6f\n", nowSeconds());
                sqlite3_finalize(st);
                sqlite3_close(db);
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("settings"))
        return writeSettings(args);
    if (command == QLatin1String("store"))
        return buildStore(args);
    if (command == QLatin1String("wait-sample"))
        return waitSample(args);
    return usage();
}
