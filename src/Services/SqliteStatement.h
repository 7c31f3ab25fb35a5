#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

namespace tesmar {

// Writes "[Database] SQL Error: " and the connection's last error message as one line. Not for
// what the store's guard refused (SQLITE_IOERR_CORRUPTFS: a log or file that is not the
// connection's own), which the store's writer says as what happened to the file.
void logSqlError(sqlite3 *db);
// Writes "[Database] SQL Error: " and `message` as one line.
void logSqlError(const QString &message);

// Writes one line of the store's own (it starts with its tag, "[Database] ..."), unless quiet.
void logStoreLine(const QString &line);

// While one exists on a thread, SQL errors and store lines on that thread are not logged: for writes retried
// against a store already known to refuse them, whose state is reported once by their caller.
class QuietSqlErrors {
public:
    QuietSqlErrors();
    ~QuietSqlErrors();
    QuietSqlErrors(const QuietSqlErrors &) = delete;
    QuietSqlErrors &operator=(const QuietSqlErrors &) = delete;
};

// One prepared statement, finalized on every path. Failures to prepare, bind or step are logged
// with the connection's message; the caller sees them through the results.
class SqliteStatement {
public:
    // Prepares `sql` on `db` (nothing when `db` is null).
    SqliteStatement(sqlite3 *db, const char *sql);
    SqliteStatement(sqlite3 *db, const QByteArray &sql) : SqliteStatement(db, sql.constData()) {}
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // True when the statement was prepared and every bind so far succeeded.
    bool ok() const { return stmt_ != nullptr && bindsOk_; }
    sqlite3_stmt *get() const { return stmt_; }

    // Parameters are numbered from 1. Texts are bound as UTF-8 copies (SQLITE_TRANSIENT).
    void bindDouble(int index, double value);
    void bindInt(int index, int value);
    void bindInt64(int index, qint64 value);
    void bindBool(int index, bool value) { bindInt(index, value ? 1 : 0); }
    void bindText(int index, const QString &value);
    void bindNull(int index);
    void bindOptionalDouble(int index, const std::optional<double> &value);
    void bindOptionalInt(int index, const std::optional<int> &value);
    void bindOptionalText(int index, const std::optional<QString> &value);

    // SQLITE_ROW, SQLITE_DONE or the error code (logged). Never steps a statement that failed to
    // prepare or bind (returns SQLITE_MISUSE without logging again).
    int step();
    // Runs the statement to completion; true when it finished with SQLITE_DONE.
    bool run();
    // The extended result code of the last prepare or step (SQLITE_OK before any step).
    int lastCode() const { return lastCode_; }

private:
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    bool bindsOk_ = true;
    int lastCode_ = SQLITE_OK;
    void checkBind(int rc);
};

// Column readers shared by every row parser, so that all readers of a column agree on its value.
namespace column {
bool isNull(sqlite3_stmt *stmt, int col);
double real(sqlite3_stmt *stmt, int col);
// Only the value 1 is true; anything else (0, 2, NULL, text) is false.
bool flag(sqlite3_stmt *stmt, int col);
int int32(sqlite3_stmt *stmt, int col);
qint64 int64(sqlite3_stmt *stmt, int col);
QString text(sqlite3_stmt *stmt, int col);
// The text cut to at most `maxBytes` of UTF-8 (at a character boundary) and an ellipsis when it is
// longer, so that a damaged row with a huge text costs no more than a real one once read.
QString text(sqlite3_stmt *stmt, int col, int maxBytes);
std::optional<double> optionalReal(sqlite3_stmt *stmt, int col);
std::optional<int> optionalInt32(sqlite3_stmt *stmt, int col);
std::optional<QString> optionalText(sqlite3_stmt *stmt, int col);
std::optional<QString> optionalText(sqlite3_stmt *stmt, int col, int maxBytes);
// True when the column holds the 36-character hyphenated UUID text (8-4-4-4-12 hex digits, either
// case): exactly the texts that uuidFromText() accepts, checked without building a string.
bool isUuidText(sqlite3_stmt *stmt, int col);

// The same readings of a value a row has handed out (sqlite3_column_value()), for loops over many
// rows that read each column once: one call into the statement per column instead of two.
double real(sqlite3_value *value);
bool flag(sqlite3_value *value);
std::optional<double> optionalReal(sqlite3_value *value);
} // namespace column

// The first column of the first row of `sql` as an integer; none when there is no row, it is NULL,
// or the statement fails.
std::optional<qint64> queryInteger(sqlite3 *db, const char *sql);

// A transaction that rolls back unless committed. BEGIN failures are logged and leave it inactive.
class SqliteTransaction {
public:
    enum class Mode { deferred, immediate };
    SqliteTransaction(sqlite3 *db, Mode mode);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;

    bool active() const { return active_; }
    // True when COMMIT succeeded. On failure the transaction is rolled back.
    bool commit();
    void rollback();
    // The extended result code of a BEGIN or COMMIT that failed (SQLITE_OK otherwise).
    int lastCode() const { return lastCode_; }

private:
    sqlite3 *db_ = nullptr;
    bool active_ = false;
    int lastCode_ = SQLITE_OK;
};

} // namespace tesmar
