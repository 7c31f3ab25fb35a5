// The real Tesmar left at rest on one screen, measuring what that costs it (scripts/bench-idle).
//
// The whole application runs (store, monitoring loop, windows) with a hook that, once it has
// launched, puts one screen up and leaves it alone, then measures the process's own CPU time
// (every thread: CLOCK_PROCESS_CPUTIME_ID) over a stretch of wall time, and how often widgets and
// windows were painted meanwhile. It prints one line and quits:
//
//   screen=overview platform=xcb cpu_s=0.52 wall_s=60.0 cpu_percent=0.87 paints_per_s=1.2 window_paints_per_s=0.5
//
// With TESMAR_BENCH_MINUTES=n it also measures the first n minutes from the moment the screen is
// put up, each on its own (what a user who opens a window for a minute or two pays, start-up work
// included), and the settled stretch then begins once they are over:
//
//   ... minute1_cpu_percent=1.40 minute1_paints_per_s=3.1 minute2_cpu_percent=0.95 ...
//
// The environment chooses:
//   TESMAR_BENCH_SCREEN   headless (no windows: the app as it runs without a display), closed (the
//                         windows built and then closed: the app in the tray), overview, timeline,
//                         speed-test, statistics, wifi, bandwidth, devices, diagnostics, history (a
//                         dashboard tab), minimised (the dashboard minimised on its overview),
//                         settings (the settings window), popover (the tray popover open)
//   TESMAR_BENCH_WARMUP   seconds before measuring (default 20): start-up and the first samples
//   TESMAR_BENCH_SECONDS  seconds measured (default 60)
//   TESMAR_BENCH_MINUTES  minutes measured one by one from the screen's opening (default 0); the
//                         settled stretch starts after them when the warm-up is shorter
//   TESMAR_BENCH_PAINTERS set: also lists the widgets painted most, by class and object name
//   TESMAR_BENCH_SCREENSHOT a PNG file: at the end, what the screen shows (on xcb, the server's pixels)
// and QT_QPA_PLATFORM / DISPLAY the platform (offscreen, or xcb on an X server such as Xvfb).
//
// Run under callgrind (valgrind --tool=callgrind --dump-instr=no ...), it dumps its counts at each
// of these marks, so that start-up, each minute and the settled stretch are counted apart
// (instructions do not depend on what else the machine does): "opening", "minute N", "settling",
// "settled".

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>
#include <ctime>
#include <memory>
#include <optional>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TESMAR_BENCH_DUMP(label) CALLGRIND_DUMP_STATS_AT(label)
#else
#define TESMAR_BENCH_DUMP(label) ((void)(label))
#endif

#include "App/ApplicationMain.h"
#include "App/DashboardWindow.h"
#include "App/SettingsWindow.h"
#include "App/StatusPopover.h"
#include "App/TesmarApp.h"
#include "App/WindowRegistry.h"
#include "Views/Dashboard/DashboardTab.h"
#include "Views/Dashboard/DashboardView.h"

using namespace tesmar;

namespace {

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int envSeconds(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Counts paint events of widgets, and of top-level widgets separately (each is one pass of a
// window's backing store).
class PaintCounter : public QObject {
public:
    explicit PaintCounter(bool byWidget) : byWidget_(byWidget) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            ++paints;
            ++total;
            if (static_cast<QWidget *>(watched)->isWindow())
                ++windowPaints;
            if (byWidget_) {
                const QString parent = watched->parent() ? QString::fromLatin1(watched->parent()->metaObject()->className()) : QString();
                ++painters[QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ')
                    + watched->objectName() + QStringLiteral(" in ") + parent];
            }
        }
        return false;
    }
    void reset()
    {
        paints = windowPaints = 0;
        painters.clear();
    }

    long long paints = 0;
    long long windowPaints = 0;
    long long total = 0; // since the start, never reset
    std::map<QString, long long> painters;

private:
    bool byWidget_;
};

// "wifi" → the WiFi tab, "speed-test" → Speed Test, ...
std::optional<DashboardTab> tabNamed(const QString &name)
{
    for (DashboardTab tab : allCases<DashboardTab>()) {
        QString slug = text(tab).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        if (slug == name)
            return tab;
    }
    return std::nullopt;
}

class IdleHook : public QObject {
public:
    IdleHook(TesmarApp &app, QString screen) : app_(app), screen_(std::move(screen))
    {
        counter_ = std::make_unique<PaintCounter>(!qEnvironmentVariableIsEmpty("TESMAR_BENCH_PAINTERS"));
        qApp->installEventFilter(counter_.get());
    }

    bool arrange()
    {
        if (screen_ == QLatin1String("headless"))
            return true;
        WindowRegistry &windows = app_.windows();
        const QString dashboardId = QString::fromLatin1(DashboardWindow::identifier);
        if (screen_ == QLatin1String("closed") || screen_ == QLatin1String("popover") || screen_ == QLatin1String("settings")) {
            if (QWidget *dashboard = windows.window(dashboardId))
                dashboard->close();
            if (screen_ == QLatin1String("settings"))
                return app_.openWindow(QString::fromLatin1(SettingsWindow::identifier)) != nullptr;
            if (screen_ == QLatin1String("popover")) {
                StatusPopover *popover = app_.appDelegate().popover();
                if (!popover)
                    return false;
                popover->showAt(QRect());
            }
            return true;
        }
        auto *window = qobject_cast<DashboardWindow *>(app_.openWindow(dashboardId));
        auto *view = window ? qobject_cast<DashboardView *>(window->content()) : nullptr;
        if (!view)
            return false;
        if (screen_ == QLatin1String("minimised")) {
            view->selectTab(DashboardTab::overview);
            window->showMinimized();
            return true;
        }
        const std::optional<DashboardTab> tab = tabNamed(screen_);
        if (!tab)
            return false;
        view->selectTab(*tab);
        return true;
    }

    void start(int warmupSeconds, int seconds, int minutes)
    {
        QTimer::singleShot(1000, this, [this, warmupSeconds, seconds, minutes] {
            // From here on: the minutes are counted from just before the screen goes up.
            opened_.start();
            minuteMark_ = {processCpuSeconds(), counter_->total, 0};
            TESMAR_BENCH_DUMP("opening");
            if (!arrange()) {
                std::fprintf(stderr, "bench_idle_app: cannot show screen %s\n", qPrintable(screen_));
                QCoreApplication::exit(2);
                return;
            }
            minutes_ = minutes;
            if (minutes_ > 0)
                scheduleMinute();
            const int settle = std::max(warmupSeconds, 60 * minutes);
            QTimer::singleShot(settle * 1000, Qt::PreciseTimer, this, [this, seconds] { begin(seconds); });
        });
    }

private:
    struct Mark {
        double cpu = 0;
        long long paints = 0;
        qint64 wallMs = 0;
    };

    void minuteOver()
    {
        const Mark now{processCpuSeconds(), counter_->total, opened_.elapsed()};
        const double wall = static_cast<double>(now.wallMs - minuteMark_.wallMs) / 1e3;
        minuteFigures_.emplace_back(100.0 * (now.cpu - minuteMark_.cpu) / wall,
            static_cast<double>(now.paints - minuteMark_.paints) / wall);
        minuteMark_ = now;
        TESMAR_BENCH_DUMP(qPrintable(QStringLiteral("minute %1").arg(minuteFigures_.size())));
        if (static_cast<int>(minuteFigures_.size()) < minutes_)
            scheduleMinute();
    }

    // The next mark whole minutes after the screen's opening, however late the last one came.
    void scheduleMinute()
    {
        const qint64 due = 60 * 1000 * static_cast<qint64>(minuteFigures_.size() + 1);
        QTimer::singleShot(static_cast<int>(std::max<qint64>(0, due - opened_.elapsed())), Qt::PreciseTimer, this,
            [this] { minuteOver(); });
    }

    void begin(int seconds)
    {
        TESMAR_BENCH_DUMP("settling");
        counter_->reset();
        cpu0_ = processCpuSeconds();
        wall_.start();
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, this, [this] { finish(); });
    }

    void finish()
    {
        const double cpu = processCpuSeconds() - cpu0_;
        const double wall = static_cast<double>(wall_.nsecsElapsed()) / 1e9;
        TESMAR_BENCH_DUMP("settled");
        std::printf("screen=%s platform=%s cpu_s=%.3f wall_s=%.1f cpu_percent=%.3f paints_per_s=%.2f window_paints_per_s=%.2f",
            qPrintable(screen_), qPrintable(QGuiApplication::platformName()), cpu, wall, 100.0 * cpu / wall,
            static_cast<double>(counter_->paints) / wall, static_cast<double>(counter_->windowPaints) / wall);
        for (std::size_t i = 0; i < minuteFigures_.size(); ++i)
            std::printf(" minute%zu_cpu_percent=%.3f minute%zu_paints_per_s=%.2f", i + 1, minuteFigures_[i].first, i + 1,
                minuteFigures_[i].second);
        std::printf("\n");
        const QString shot = qEnvironmentVariable("TESMAR_BENCH_SCREENSHOT");
        if (!shot.isEmpty()) {
            if (QScreen *screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(shot, "PNG");
        }
        std::vector<std::pair<long long, QString>> most;
        for (const auto &[name, count] : counter_->painters)
            most.emplace_back(count, name);
        std::sort(most.rbegin(), most.rend());
        for (std::size_t i = 0; i < most.size() && i < 20; ++i)
            std::printf("  painted %lld x %s\n", most[i].first, qPrintable(most[i].second));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    TesmarApp &app_;
    QString screen_;
    std::unique_ptr<PaintCounter> counter_;
    double cpu0_ = 0;
    QElapsedTimer wall_;
    int minutes_ = 0;
    QElapsedTimer opened_;
    Mark minuteMark_;
    std::vector<std::pair<double, double>> minuteFigures_; // CPU %, paints a second
};

} // namespace

int main(int argc, char **argv)
{
    const QString screen = qEnvironmentVariableIsEmpty("TESMAR_BENCH_SCREEN")
        ? QStringLiteral("headless") : qEnvironmentVariable("TESMAR_BENCH_SCREEN");
    const int warmup = envSeconds("TESMAR_BENCH_WARMUP", 20);
    const int seconds = envSeconds("TESMAR_BENCH_SECONDS", 60);
    const int minutes = envSeconds("TESMAR_BENCH_MINUTES", 0);

    std::unique_ptr<IdleHook> hook;
    LaunchOptions launch;
    // Headless is the app as it runs without a display; every other screen builds its windows,
    // also on the offscreen platform.
    launch.alwaysBuildWindows = screen != QLatin1String("headless");
    launch.started = [&](TesmarApp &app) {
        hook = std::make_unique<IdleHook>(app, screen);
        hook->start(warmup, seconds, minutes);
    };
    return applicationMain(argc, argv, launch);
}
