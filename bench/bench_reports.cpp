// Report documents from long histories, made the way the export-report action makes them: the
// action itself (ActionService, "ExportReport") reads the store on its worker, builds the document
// and writes the Markdown file. The story reads the last 24 hours, the IT note and the provider
// complaint the retention window (set to 90 days here, so the complaint reads the whole store).
//
// The stores are those of bench_export (BenchStores.h: 2-second samples, one event an hour), built
// once into the bench cache folder. Per case: the process's CPU time (every thread), the peak
// resident memory (VmHWM, reset per case through /proc/self/clear_refs, "rss_growth_MB" is that
// peak minus the resident size at the start) and the bytes the process wrote meanwhile (the report
// file and any temporary file of the store; /proc/self/io).
//
// Other modes, for scripts/bench-reports-vs-sqlite (each prints one line of key=value):
//   bench_reports store <days>                     builds (or finds) the store; path and period
//   bench_reports action <store> <type> [days]     one ExportReport of <type> ("Summary", "ISP
//                                                  Complaint", "IT Support") with that retention
//   bench_reports measure <program> [args...]      runs a program; its CPU time, peak memory and
//                                                  bytes written

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Actions/ActionCall.h"
#include "Actions/ActionHost.h"
#include "Actions/ActionService.h"
#include "BenchMain.h"
#include "BenchMemory.h"
#include "Services/NetworkMonitorService.h"
#include "BenchStores.h"
#include "Core/Protocols/MockTimeProvider.h"
#include "Insight/ServiceContainer.h"

using namespace tesmar;
using namespace tesmar::bench;

namespace {

constexpr int kRetentionDays = 90;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// "wchar" of /proc/<pid>/io: bytes handed to write calls (files, temporary files, pipes).
long long writtenBytes(const std::string &pid = "self")
{
    std::ifstream io("/proc/" + pid + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return -1;
}

// What the action needs of the application: the store's file and the settings in force.
class BenchHost : public ActionHost {
public:
    BenchHost(QString path, int retentionDays) : path_(std::move(path)) { settings_.dataRetentionDays = retentionDays; }

    bool isMonitoring() const override { return true; }
    void setMonitoring(bool) override {}
    void runSpeedTest(std::function<void(std::optional<SpeedTestResult>)> done) override { done(std::nullopt); }
    ConnectionFacts connectionFacts() const override { return {}; }
    // Without `override`: the side-by-side baseline builds this file against revisions whose host
    // has no link type to ask for.
    NetworkMonitorService::ConnectionType linkType() const { return NetworkMonitorService::ConnectionType::unknown; }
    QString databasePath() const override { return path_; }
    AppSettings settings() const override { return settings_; }
    void openDashboard() override {}
    void revealFile(const QString &) override {}
    void notify(const QString &, const QString &, const QString &) override {}

private:
    QString path_;
    AppSettings settings_;
};

// The user's folders in a scratch folder, so the report lands there and nothing of the real
// user's is read or written.
class ScratchUser {
public:
    ScratchUser()
    {
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = dir_.path() + QLatin1Char('/') + QString::fromLatin1(name);
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(name, QFile::encodeName(folder));
        }
    }

private:
    QTemporaryDir dir_;
};

// The report the clock of the store's end asks for, exactly as a D-Bus caller gets it: the path
// of the file written, or nothing.
std::optional<QString> exportReport(const QString &storePath, const QString &type, int retentionDays)
{
    BenchHost host(storePath, retentionDays);
    ActionService actions(host);
    std::optional<QString> written;
    QEventLoop loop;
    actions.perform(ActionCall{QStringLiteral("ExportReport"), {type}}, [&](const ActionService::Answer &answer) {
        if (answer.errorName.isEmpty())
            written = answer.value.toString();
        loop.quit();
    });
    loop.exec();
    return written;
}

void useStoreClock()
{
    ServiceContainer::shared().setTimeProvider(std::make_shared<MockTimeProvider>(dateFromSecondsSince1970(kStoreEnd + 1)));
}

const char *typeText(int type)
{
    switch (type) {
    case 0: return "ISP Complaint";
    case 1: return "IT Support";
    default: return "Summary";
    }
}

// args: days of history, report (0 provider complaint, 1 IT support, 2 summary story)
void BM_ExportReportAction(benchmark::State &state)
{
    const int days = static_cast<int>(state.range(0));
    const QString type = QString::fromLatin1(typeText(static_cast<int>(state.range(1))));
    const QString dbPath = ensureStore(days, StoreEvents::hourly);
    if (dbPath.isEmpty()) {
        state.SkipWithError("could not build the store");
        return;
    }
    useStoreClock();
    const double rssBefore = statusMegabytes("VmRSS");
    const bool peakReset = resetPeak();
    const double cpuBefore = processCpuSeconds();
    const long long writtenBefore = writtenBytes();
    qint64 fileBytes = 0;
    for (auto _ : state) {
        const std::optional<QString> path = exportReport(dbPath, type, kRetentionDays);
        if (!path) {
            state.SkipWithError("no report");
            break;
        }
        fileBytes = QFileInfo(*path).size();
        QFile::remove(*path);
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    const double peak = statusMegabytes("VmHWM");
    state.counters["cpu_s"] = (processCpuSeconds() - cpuBefore) / iterations;
    state.counters["written_MB"] = static_cast<double>(writtenBytes() - writtenBefore) / iterations / 1e6;
    state.counters["report_KB"] = static_cast<double>(fileBytes) / 1024.0;
    state.counters["peak_rss_MB"] = peak;
    state.counters["rss_growth_MB"] = peakReset ? peak - rssBefore : -1;
    state.SetLabel(type.toStdString());
}

BENCHMARK(BM_ExportReportAction)
    ->ArgsProduct({{1, 7, 90}, {0, 1, 2}})
    ->ArgNames({"days", "type"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

int storeMode(int days)
{
    const QString path = ensureStore(days, StoreEvents::hourly);
    if (path.isEmpty())
        return 1;
    const double now = kStoreEnd + 1;
    std::printf("path=%s from=%.6f to=%.6f\n", qPrintable(path), now - 86400.0 * kRetentionDays, now);
    return 0;
}

int actionMode(const QString &store, const QString &type, int retentionDays)
{
    useStoreClock();
    const std::optional<QString> path = exportReport(store, type, retentionDays);
    if (!path) {
        std::fprintf(stderr, "bench_reports: no report\n");
        return 1;
    }
    std::printf("report=%s bytes=%lld\n", qPrintable(*path), static_cast<long long>(QFileInfo(*path).size()));
    // The figures, to set beside another tool's.
    QFile file(*path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            for (const char *key : {"- Total connection drops", "- Performance degradation", "- Overall uptime",
                     "- Average latency", "- Total samples", "- From:", "- To:", "- Average:", "- Minimum:", "- Maximum:",
                     "**Speed Test", "- Average Download", "- Average Upload"}) {
                if (line.startsWith(key)) {
                    std::printf("  | %s\n", line.constData());
                    break;
                }
            }
        }
    }
    return 0;
}

// Runs a program to its end and tells what it cost: CPU time (user and system, every thread), peak
// resident memory and the bytes it handed to write calls, read while it is a zombie.
int measureMode(char **argv)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
        return 1;
    const long long written = writtenBytes(std::to_string(pid));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 1;
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("cpu_s=%.3f peak_MB=%.1f written_MB=%.1f exit=%d\n", cpu, static_cast<double>(usage.ru_maxrss) / 1024.0,
        static_cast<double>(written) / 1e6, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "measure")
        return measureMode(argv + 2);
    QCoreApplication app(argc, argv);
    const ScratchUser user;
    if (argc == 3 && std::string(argv[1]) == "store")
        return storeMode(std::atoi(argv[2]));
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "action")
        return actionMode(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            argc == 5 ? std::atoi(argv[4]) : kRetentionDays);
    return tesmar::bench::runBenchmarks(argc, argv);
}
