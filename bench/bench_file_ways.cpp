// Reaching the files Tesmar writes, as often as it does at rest. Build in Release without sanitizers.
//
//   BM_SettingsRead        one reading of the settings file (UserDefaults::data), as each health
//                          check makes: the way to it walked and the file opened, checked and read.
//   BM_MonitorLockKeep     one look of the monitor lock's holder (MonitorLock::keep), made every
//                          second: the lock file and the store file found again at their path.
//   BM_SettingsWrite       one change of a key (UserDefaults::setData): walked, locked, read,
//                          written beside the file and renamed over it.
//
// The files are in a folder four levels below the temporary folder, as ~/.config/Tesmar is below /.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BenchMain.h"
#include "Platform/MonitorLock.h"
#include "Platform/UserDefaults.h"

using namespace tesmar;

namespace {

QString settingsIn(const QTemporaryDir &scratch)
{
    const QString folder = scratch.filePath(QStringLiteral("home/user/.config/Tesmar"));
    QDir().mkpath(folder);
    return folder + QStringLiteral("/Tesmar.conf");
}

void BM_SettingsRead(benchmark::State &state)
{
    QTemporaryDir scratch;
    UserDefaults defaults(settingsIn(scratch));
    defaults.setData(QStringLiteral("AppSettings"), QByteArray(1200, 'x'));
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults.data(QStringLiteral("AppSettings")));
}
BENCHMARK(BM_SettingsRead);

void BM_MonitorLockKeep(benchmark::State &state)
{
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("home/user/.local/share/Tesmar"));
    QDir().mkpath(folder);
    QFile store(folder + QStringLiteral("/metrics.db"));
    store.open(QIODevice::WriteOnly);
    store.close();
    MonitorLock lock(store.fileName());
    if (lock.tryLock() != MonitorLock::State::held) {
        state.SkipWithError("no lock");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(lock.keep());
}
BENCHMARK(BM_MonitorLockKeep);

void BM_SettingsWrite(benchmark::State &state)
{
    QTemporaryDir scratch;
    UserDefaults defaults(settingsIn(scratch));
    defaults.setData(QStringLiteral("AppSettings"), QByteArray(1200, 'x'));
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults.setData(QStringLiteral("ConnectionHistory"), QByteArray::number(++n)));
}
BENCHMARK(BM_SettingsWrite);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return tesmar::bench::runBenchmarks(argc, argv);
}
