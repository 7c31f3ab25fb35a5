#pragma once

// Helpers for the store tests: sample records and a raw SQLite connection to the same file, used to
// plant rows the program itself would never write and to act as another process.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include <sqlite3.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Models/NetworkMetric.h"
#include "Services/DatabaseService.h"
#include "Utilities/Date.h"
#include "Utilities/Uuid.h"

namespace tesmar::test {

inline NetworkMetric makeMetric(double timestamp, bool connected = true, std::optional<double> latency = 20.0)
{
    NetworkMetric m;
    m.id = newUuid();
    m.timestamp = dateFromSecondsSince1970(timestamp);
    m.gatewayReachable = true;
    m.internetReachable = connected;
    m.internetLatencyMs = latency;
    m.packetLossPercent = connected ? 0.0 : 100.0;
    m.httpSuccess = connected;
    m.dnsSuccess = connected;
    return m;
}

// A history at `file` of `count` samples a second apart from `from` on, written in one transaction
// and closed as Tesmar leaves it between its writes (its log emptied). Whether it was made.
inline bool makeHistory(const QString &file, double from, int count)
{
    MockTimeProvider clock{dateFromSecondsSince1970(from + count)};
    DatabaseService store(file, clock);
    return store.initialize() && store.writeTransaction([&] {
        for (int i = 0; i < count; ++i) {
            if (!store.saveMetric(makeMetric(from + i)))
                return false;
        }
        return true;
    });
}

// Another program's database at `file`, whose last writes are still in its log (`file`-wal): the
// log of a database that is not a history, of the store's page size. Whether it was made.
inline bool makeOtherProgramsLog(const QString &file);

// A plain connection to the file, as another process would hold it.
class RawDb {
public:
    explicit RawDb(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open test database");
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    sqlite3 *get() const { return db_; }

    // Runs `sql`; the error message, or an empty text on success.
    std::string exec(const std::string &sql)
    {
        char *message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        std::string error = rc == SQLITE_OK ? std::string() : (message ? message : "error");
        sqlite3_free(message);
        return error;
    }

    // The first column of the first row as text ("NULL" for NULL, "" when there is no row).
    std::string value(const std::string &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        std::string result;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *text = sqlite3_column_text(stmt, 0);
            result = text ? reinterpret_cast<const char *>(text) : "NULL";
        }
        sqlite3_finalize(stmt);
        return result;
    }

    long long integer(const std::string &sql) { return std::stoll(value(sql)); }

    // Many samples in one transaction (fast), with the columns the statistics read.
    void insertSamples(const std::vector<NetworkMetric> &metrics)
    {
        exec("BEGIN;");
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db_,
            "INSERT OR REPLACE INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, "
            "internet_latency_ms, packet_loss_percent, http_success, dns_success) VALUES (?, ?, 1, ?, ?, ?, ?, ?);",
            -1, &stmt, nullptr);
        for (const NetworkMetric &m : metrics) {
            const QByteArray id = uuidText(m.id).toUtf8();
            sqlite3_bind_text(stmt, 1, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 2, secondsSince1970(m.timestamp));
            sqlite3_bind_int(stmt, 3, m.internetReachable ? 1 : 0);
            if (m.internetLatencyMs)
                sqlite3_bind_double(stmt, 4, *m.internetLatencyMs);
            else
                sqlite3_bind_null(stmt, 4);
            sqlite3_bind_double(stmt, 5, m.packetLossPercent);
            sqlite3_bind_int(stmt, 6, m.httpSuccess ? 1 : 0);
            sqlite3_bind_int(stmt, 7, m.dnsSuccess ? 1 : 0);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        exec("COMMIT;");
    }

private:
    sqlite3 *db_ = nullptr;
};

inline bool makeOtherProgramsLog(const QString &file)
{
    RawDb other(file);
    const bool made = other.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                                 "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);"
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                                 "INSERT INTO notes (text) SELECT printf('note %d of another program', i) FROM n;")
                          .empty();
    sqlite3_db_config(other.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return made;
}

} // namespace tesmar::test
