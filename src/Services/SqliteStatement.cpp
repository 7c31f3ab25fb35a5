#include "Services/SqliteStatement.h"

#include <array>

#include <QByteArray>
#include <QTextStream>

namespace tesmar {

namespace {
thread_local int quietDepth = 0;
} // namespace

QuietSqlErrors::QuietSqlErrors() { ++quietDepth; }
QuietSqlErrors::~QuietSqlErrors() { --quietDepth; }

void logStoreLine(const QString &line)
{
    if (quietDepth > 0)
        return;
    QTextStream(stdout) << line << Qt::endl;
}

void logSqlError(const QString &message)
{
    if (quietDepth > 0)
        return;
    QTextStream(stdout) << "[Database] SQL Error: " << message << Qt::endl;
}

void logSqlError(sqlite3 *db)
{
    if (db && sqlite3_extended_errcode(db) == SQLITE_IOERR_CORRUPTFS)
        return;
    logSqlError(db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no open database"));
}

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql) : db_(db)
{
    if (!db_)
        return;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        lastCode_ = sqlite3_extended_errcode(db_);
        if ((lastCode_ & 0xFF) != SQLITE_INTERRUPT)
            logSqlError(db_);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    if (stmt_)
        sqlite3_finalize(stmt_);
}

void SqliteStatement::checkBind(int rc)
{
    if (rc != SQLITE_OK && bindsOk_) {
        bindsOk_ = false;
        logSqlError(db_);
    }
}

void SqliteStatement::bindDouble(int index, double value)
{
    if (stmt_)
        checkBind(sqlite3_bind_double(stmt_, index, value));
}

void SqliteStatement::bindInt(int index, int value)
{
    if (stmt_)
        checkBind(sqlite3_bind_int(stmt_, index, value));
}

void SqliteStatement::bindInt64(int index, qint64 value)
{
    if (stmt_)
        checkBind(sqlite3_bind_int64(stmt_, index, value));
}

void SqliteStatement::bindText(int index, const QString &value)
{
    if (!stmt_)
        return;
    // The explicit length keeps the whole text, even one that contains a NUL character.
    const QByteArray utf8 = value.toUtf8();
    checkBind(sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

void SqliteStatement::bindNull(int index)
{
    if (stmt_)
        checkBind(sqlite3_bind_null(stmt_, index));
}

void SqliteStatement::bindOptionalDouble(int index, const std::optional<double> &value)
{
    value ? bindDouble(index, *value) : bindNull(index);
}

void SqliteStatement::bindOptionalInt(int index, const std::optional<int> &value)
{
    value ? bindInt(index, *value) : bindNull(index);
}

void SqliteStatement::bindOptionalText(int index, const std::optional<QString> &value)
{
    value ? bindText(index, *value) : bindNull(index);
}

int SqliteStatement::step()
{
    if (!ok())
        return SQLITE_MISUSE;
    const int rc = sqlite3_step(stmt_);
    lastCode_ = rc == SQLITE_ROW || rc == SQLITE_DONE ? rc : sqlite3_extended_errcode(db_);
    // An interrupted statement was cancelled on purpose (a closing window): not an error.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_INTERRUPT)
        logSqlError(db_);
    return rc;
}

bool SqliteStatement::run()
{
    int rc;
    while ((rc = step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

std::optional<qint64> queryInteger(sqlite3 *db, const char *sql)
{
    SqliteStatement st(db, sql);
    if (st.step() != SQLITE_ROW || column::isNull(st.get(), 0))
        return std::nullopt;
    return column::int64(st.get(), 0);
}

namespace column {

bool isNull(sqlite3_stmt *stmt, int col) { return sqlite3_column_type(stmt, col) == SQLITE_NULL; }

double real(sqlite3_stmt *stmt, int col) { return sqlite3_column_double(stmt, col); }

bool flag(sqlite3_stmt *stmt, int col) { return sqlite3_column_int64(stmt, col) == 1; }

int int32(sqlite3_stmt *stmt, int col) { return sqlite3_column_int(stmt, col); }

qint64 int64(sqlite3_stmt *stmt, int col) { return sqlite3_column_int64(stmt, col); }

QString text(sqlite3_stmt *stmt, int col)
{
    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
    const int bytes = sqlite3_column_bytes(stmt, col);
    return chars ? QString::fromUtf8(chars, bytes) : QString();
}

QString text(sqlite3_stmt *stmt, int col, int maxBytes)
{
    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
    int bytes = sqlite3_column_bytes(stmt, col);
    if (!chars)
        return QString();
    if (bytes <= maxBytes)
        return QString::fromUtf8(chars, bytes);
    // Back to the start of the character the cut falls in.
    bytes = maxBytes;
    while (bytes > 0 && (static_cast<unsigned char>(chars[bytes]) & 0xC0) == 0x80)
        --bytes;
    return QString::fromUtf8(chars, bytes) + QChar(0x2026);
}

std::optional<QString> optionalText(sqlite3_stmt *stmt, int col, int maxBytes)
{
    if (isNull(stmt, col))
        return std::nullopt;
    return text(stmt, col, maxBytes);
}

std::optional<double> optionalReal(sqlite3_stmt *stmt, int col)
{
    if (isNull(stmt, col))
        return std::nullopt;
    return real(stmt, col);
}

std::optional<int> optionalInt32(sqlite3_stmt *stmt, int col)
{
    if (isNull(stmt, col))
        return std::nullopt;
    return int32(stmt, col);
}

std::optional<QString> optionalText(sqlite3_stmt *stmt, int col)
{
    if (isNull(stmt, col))
        return std::nullopt;
    return text(stmt, col);
}

namespace {

// 1 for a hexadecimal digit, 2 for a hyphen, 0 for anything else.
constexpr std::array<unsigned char, 256> kCharClass = [] {
    std::array<unsigned char, 256> table{};
    for (int c = '0'; c <= '9'; ++c)
        table[c] = 1;
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = 1;
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = 1;
    table['-'] = 2;
    return table;
}();

// The class each of the 36 positions must have: 8-4-4-4-12 digits with hyphens between.
constexpr std::array<unsigned char, 36> kUuidPattern = [] {
    std::array<unsigned char, 36> pattern{};
    for (int i = 0; i < 36; ++i)
        pattern[i] = (i == 8 || i == 13 || i == 18 || i == 23) ? 2 : 1;
    return pattern;
}();

} // namespace

bool isUuidText(sqlite3_stmt *stmt, int col)
{
    if (isNull(stmt, col))
        return false;
    const auto *chars = sqlite3_column_text(stmt, col);
    const int bytes = sqlite3_column_bytes(stmt, col);
    if (!chars || bytes != 36)
        return false;
    // Without early exits: this runs once per row when the statistics walk the whole history.
    unsigned mismatch = 0;
    for (int i = 0; i < 36; ++i)
        mismatch |= kCharClass[chars[i]] ^ kUuidPattern[i];
    return mismatch == 0;
}

double real(sqlite3_value *value) { return sqlite3_value_double(value); }

bool flag(sqlite3_value *value) { return sqlite3_value_int64(value) == 1; }

std::optional<double> optionalReal(sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_value_double(value);
}

} // namespace column

SqliteTransaction::SqliteTransaction(sqlite3 *db, Mode mode) : db_(db)
{
    if (!db_)
        return;
    const char *sql = mode == Mode::immediate ? "BEGIN IMMEDIATE;" : "BEGIN;";
    char *message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) {
        active_ = true;
    } else {
        lastCode_ = sqlite3_extended_errcode(db_);
        if (lastCode_ != SQLITE_IOERR_CORRUPTFS)
            logSqlError(message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db_)));
    }
    sqlite3_free(message);
}

SqliteTransaction::~SqliteTransaction() { rollback(); }

bool SqliteTransaction::commit()
{
    if (!active_)
        return false;
    char *message = nullptr;
    const int rc = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        lastCode_ = sqlite3_extended_errcode(db_);
        if (lastCode_ != SQLITE_IOERR_CORRUPTFS)
            logSqlError(message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db_)));
        sqlite3_free(message);
        rollback();
        return false;
    }
    active_ = false;
    return true;
}

void SqliteTransaction::rollback()
{
    if (!active_)
        return;
    active_ = false;
    // A failed statement may already have ended the transaction; only roll back one still open.
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
}

} // namespace tesmar
