// All-data exports of long histories: time, and peak memory against history size.
//
// The stores (7 and 90 days of 2-second samples, one event an hour) are built once into
// $TESMAR_BENCH_DIR (default /tmp/tesmar-bench) and reused by later runs. Peak memory is the
// process's VmHWM, reset before each case through /proc/self/clear_refs, so each case reports its
// own peak; "rss_growth_MB" is that peak minus the resident size when the case started.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Utilities/Uuid.h"

using namespace tesmar;

namespace {

constexpr double kEnd = 1'797'100'874.0;
constexpr qint64 kSamplesPerDay = 43'200;

QString benchFolder()
{
    const QByteArray env = qgetenv("TESMAR_BENCH_DIR");
    const QString dir = env.isEmpty() ? QStringLiteral("/tmp/tesmar-bench") : QString::fromLocal8Bit(env);
    QDir().mkpath(dir);
    return dir;
}

// Reads "VmHWM:" or "VmRSS:" from /proc/self/status, in MB.
double statusMegabytes(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0; // kB
    }
    return -1;
}

bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

qint64 countRows(const QString &path)
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM health_checks;", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

// A store of `days` days of samples every 2 s ending at kEnd, and one event an hour.
QString ensureStore(int days)
{
    const qint64 samples = days * kSamplesPerDay;
    const QString path = benchFolder() + QStringLiteral("/export-%1d.db").arg(days);
    if (QFileInfo::exists(path) && countRows(path) == samples)
        return path;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    std::fprintf(stderr, "building %s (%lld samples)...\n", qPrintable(path), static_cast<long long>(samples));

    MockTimeProvider clock(dateFromSecondsSince1970(kEnd));
    {
        DatabaseService store(path, clock);
        if (!store.initialize())
            return {};
    }
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO health_checks VALUES (?1, ?2, 1, ?3, ?4, ?5, ?6, ?7, 200, ?8, 1, ?9, 1, 'HomeNet 5G', 'wlan0', "
        "'192.168.1.23', '192.168.1.1');",
        -1, &st, nullptr);
    const double start = kEnd - days * 86400.0;
    for (qint64 i = 0; i < samples; ++i) {
        const QByteArray id = uuidText(newUuid()).toLatin1();
        const bool up = i % 997 != 0;
        sqlite3_bind_text(st, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 2, start + 2.0 * static_cast<double>(i) + 0.123);
        sqlite3_bind_int(st, 3, up ? 1 : 0);
        sqlite3_bind_double(st, 4, 1.5 + static_cast<double>(i % 13) * 0.25);
        if (up)
            sqlite3_bind_double(st, 5, 18.0 + static_cast<double>(i % 101) * 0.37);
        else
            sqlite3_bind_null(st, 5);
        sqlite3_bind_double(st, 6, up ? 0.0 : 50.0);
        sqlite3_bind_double(st, 7, static_cast<double>(i % 29) * 0.11);
        sqlite3_bind_double(st, 8, 120.0 + static_cast<double>(i % 211) * 0.5);
        sqlite3_bind_double(st, 9, 8.0 + static_cast<double>(i % 17));
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db,
        "INSERT INTO events VALUES (?1, ?2, ?3, 'Latency Dip', 'moderate', 'ISP', "
        "'Latency exceeded 120ms for 10 seconds', 180.5, 120.0);",
        -1, &st, nullptr);
    for (qint64 h = 0; h < days * 24; ++h) {
        const QByteArray id = uuidText(newUuid()).toLatin1();
        sqlite3_bind_text(st, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 2, start + 3600.0 * static_cast<double>(h) + 60.0);
        sqlite3_bind_double(st, 3, start + 3600.0 * static_cast<double>(h) + 95.0);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

void removeExports(const QString &folder)
{
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
}

// args: days, format (0 CSV, 1 JSON, 2 Markdown report)
void BM_ExportAllData(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    const auto format = static_cast<ExportFormat>(state.range(1));
    const QString dbPath = ensureStore(days);
    if (dbPath.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    MockTimeProvider clock(dateFromSecondsSince1970(kEnd + 1));
    DatabaseService store(dbPath, clock);
    if (!store.initialize()) {
        state.SkipWithError("could not open the store");
        return;
    }
    QTemporaryDir out(benchFolder() + QStringLiteral("/out-XXXXXX"));

    const double rssBefore = statusMegabytes("VmRSS");
    const bool peakReset = resetPeak();
    double fileMegabytes = 0;
    for (auto _ : state) {
        const auto result = store.exportData(format, TimeRange::all, out.path());
        if (!result) {
            state.SkipWithError("export failed");
            break;
        }
        fileMegabytes = static_cast<double>(QFileInfo(*result).size()) / 1e6;
        state.PauseTiming();
        removeExports(out.path());
        state.ResumeTiming();
    }
    const double peak = statusMegabytes("VmHWM");
    state.counters["samples"] = static_cast<double>(days * kSamplesPerDay);
    state.counters["file_MB"] = fileMegabytes;
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_growth_MB"] = peakReset ? peak - rssBefore : -1;
    state.SetItemsProcessed(state.iterations() * days * kSamplesPerDay);
    state.SetLabel(text(format).toStdString());
}

BENCHMARK(BM_ExportAllData)
    ->ArgsProduct({{7, 90}, {0, 1, 2}})
    ->ArgNames({"days", "format"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// For comparison: what holding the whole history in memory (loadAllMetrics) costs.
void BM_LoadAllMetricsInMemory(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    const QString dbPath = ensureStore(days);
    MockTimeProvider clock(dateFromSecondsSince1970(kEnd + 1));
    DatabaseService store(dbPath, clock);
    store.initialize();
    const double rssBefore = statusMegabytes("VmRSS");
    const bool peakReset = resetPeak();
    for (auto _ : state) {
        auto all = store.loadAllMetrics();
        benchmark::DoNotOptimize(all.data());
    }
    const double peak = statusMegabytes("VmHWM");
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_growth_MB"] = peakReset ? peak - rssBefore : -1;
}

BENCHMARK(BM_LoadAllMetricsInMemory)->Arg(7)->ArgNames({"days"})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
