#include "support/screenshot/ScreenshotHook.h"

#include <cmath>

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include "support/screenshot/DashboardScreenshotTour.h"
#include "support/screenshot/DevicesScreenshotTour.h"
#include "support/screenshot/LiveStatesScreenshotTour.h"
#include "support/screenshot/SettingsScreenshotTour.h"
#include "support/screenshot/ToolScenesShooter.h"
#include "App/DashboardWindow.h"
#include "App/SettingsWindow.h"
#include "App/TesmarApp.h"
#include "App/StatusPopover.h"
#include "App/StatusTrayIcon.h"
#include "App/WindowRegistry.h"
#include "Views/Components/Theme.h"
#include "Views/Dashboard/DashboardView.h"
#include "Views/MenuBar/QuickStatusView.h"
#include "Views/Settings/SettingsView.h"

namespace tesmar {

namespace {

void logHook(const QString &line) { QTextStream(stdout) << "[Screenshot] " << line << Qt::endl; }

constexpr int hookSettleMs = 700;

} // namespace

ScreenshotHook::ScreenshotHook(TesmarApp &app, QString directory, int delayMs, QObject *parent)
    : QObject(parent), app_(app), directory_(std::move(directory)), delayMs_(delayMs)
{
}

std::unique_ptr<ScreenshotHook> ScreenshotHook::fromEnvironment(TesmarApp &app)
{
    const QString directory = qEnvironmentVariable("TESMAR_SCREENSHOT_DIR");
    if (directory.isEmpty())
        return nullptr;
    bool ok = false;
    double seconds = qEnvironmentVariable("TESMAR_SCREENSHOT_DELAY").toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 600)
        seconds = 6;
    auto hook = std::make_unique<ScreenshotHook>(app, directory, static_cast<int>(seconds * 1000));
    hook->devicesUnsweptOnly_ = qEnvironmentVariable("TESMAR_SCREENSHOT_DEVICES") == QLatin1String("unswept");
    hook->liveStatesOnly_ = qEnvironmentVariable("TESMAR_SCREENSHOT_SCENE") == QLatin1String("live");
    const double pause = qEnvironmentVariable("TESMAR_SCREENSHOT_PAUSE").toDouble(&ok);
    if (ok && std::isfinite(pause) && pause >= 0 && pause <= 600)
        hook->pauseMs_ = static_cast<int>(pause * 1000);
    return hook;
}

void ScreenshotHook::arm()
{
    scheme_ = Theme::colorScheme() == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
    if (!QDir().mkpath(directory_)) {
        logHook(QStringLiteral("Cannot create ") + directory_);
        QCoreApplication::exit(1);
        return;
    }
    QTimer::singleShot(delayMs_, this, &ScreenshotHook::openEverything);
}

void ScreenshotHook::openEverything()
{
    if (devicesUnsweptOnly_) {
        app_.openWindow(QString::fromLatin1(DashboardWindow::identifier));
        QTimer::singleShot(hookSettleMs, this, [this] { tourDevices(true); });
        return;
    }
    if (liveStatesOnly_) {
        app_.openWindow(QString::fromLatin1(DashboardWindow::identifier));
        QTimer::singleShot(hookSettleMs, this, &ScreenshotHook::tourLiveStates);
        return;
    }
    app_.openWindow(QString::fromLatin1(SettingsWindow::identifier));
    app_.openWindow(QString::fromLatin1(DashboardWindow::identifier));
    if (StatusPopover *popover = app_.appDelegate().popover())
        popover->showAt(QRect());
    QTimer::singleShot(hookSettleMs, this, &ScreenshotHook::grabAll);
}

void ScreenshotHook::grabAll()
{
    WindowRegistry &windows = app_.windows();
    save(windows.window(QString::fromLatin1(DashboardWindow::identifier)), QStringLiteral("dashboard"));
    save(windows.window(QString::fromLatin1(SettingsWindow::identifier)), QStringLiteral("settings"));
    save(app_.appDelegate().popover(), QStringLiteral("popover"));
    saveTrayIcons();
    if (QuickStatusView *view = app_.appDelegate().quickStatusView()) {
        view->setDetailsShown(true);
        QTimer::singleShot(hookSettleMs, this, &ScreenshotHook::grabDetails);
        return;
    }
    tourDashboard();
}

void ScreenshotHook::grabDetails()
{
    save(app_.appDelegate().popover(), QStringLiteral("popover-details"));
    tourDashboard();
}

bool ScreenshotHook::saveImage(const QImage &image, const QString &name)
{
    const QString path = QDir(directory_).filePath(name + QLatin1Char('-') + scheme_ + QStringLiteral(".png"));
    if (!image.save(path, "PNG")) {
        logHook(QStringLiteral("Could not write ") + path);
        ++failures_;
        return false;
    }
    logHook(QStringLiteral("Wrote ") + path);
    return true;
}

void ScreenshotHook::tourDashboard()
{
    auto *window = qobject_cast<DashboardWindow *>(app_.windows().window(QString::fromLatin1(DashboardWindow::identifier)));
    auto *view = window ? qobject_cast<DashboardView *>(window->content()) : nullptr;
    if (!view) {
        tourSettings();
        return;
    }
    if (StatusPopover *popover = app_.appDelegate().popover())
        popover->hide();
    auto *tour = new DashboardScreenshotTour(*view, *window, [this](QWidget *w, const QString &name) { return save(w, name); },
        [this](const QImage &image, const QString &name) { return saveImage(image, name); },
        [this] { tourDevices(false); }, this);
    tour->start();
}

void ScreenshotHook::tourDevices(bool sweptNothing)
{
    auto *window = qobject_cast<DashboardWindow *>(app_.windows().window(QString::fromLatin1(DashboardWindow::identifier)));
    auto *view = window ? qobject_cast<DashboardView *>(window->content()) : nullptr;
    if (!view) {
        QCoreApplication::exit(1);
        return;
    }
    auto *tour = new DevicesScreenshotTour(*view, *window, sweptNothing,
        [this](QWidget *w, const QString &name) { return save(w, name); },
        [this, sweptNothing] {
            if (sweptNothing)
                QCoreApplication::exit(failures_ == 0 ? 0 : 1);
            else
                tourSettings();
        },
        this);
    tour->start();
}

void ScreenshotHook::tourLiveStates()
{
    auto *window = qobject_cast<DashboardWindow *>(app_.windows().window(QString::fromLatin1(DashboardWindow::identifier)));
    auto *view = window ? qobject_cast<DashboardView *>(window->content()) : nullptr;
    if (!view) {
        QCoreApplication::exit(1);
        return;
    }
    auto *tour = new LiveStatesScreenshotTour(app_, *view, *window, pauseMs_,
        [this](QWidget *w, const QString &name) { return save(w, name); },
        [this] { QCoreApplication::exit(failures_ == 0 ? 0 : 1); }, this);
    tour->start();
}

void ScreenshotHook::tourSettings()
{
    auto *window = qobject_cast<SettingsWindow *>(app_.windows().window(QString::fromLatin1(SettingsWindow::identifier)));
    auto *view = window ? qobject_cast<SettingsView *>(window->content()) : nullptr;
    if (!view) {
        QCoreApplication::exit(failures_ == 0 ? 0 : 1);
        return;
    }
    WindowRegistry::activate(window);
    auto *tour = new SettingsScreenshotTour(*view, *window, [this](QWidget *w, const QString &name) { return save(w, name); },
        [this](const QImage &image, const QString &name) { return saveImage(image, name); },
        [this] { shootToolScenes(); }, this);
    tour->start();
}

void ScreenshotHook::shootToolScenes()
{
    // The tool screens in states this machine cannot show for real, on scripted services.
    const QString scratch = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/tesmar-scenes");
    auto *shooter = new ToolScenesShooter(scratch, [this](QWidget *w, const QString &name) { return save(w, name); },
        [this](const QImage &image, const QString &name) { return saveImage(image, name); },
        [this] { QCoreApplication::exit(failures_ == 0 ? 0 : 1); }, this);
    shooter->start();
}

bool ScreenshotHook::save(QWidget *widget, const QString &name)
{
    const QString path = QDir(directory_).filePath(name + QLatin1Char('-') + scheme_ + QStringLiteral(".png"));
    if (!widget || !widget->isVisible()) {
        logHook(QStringLiteral("Nothing to grab for ") + name);
        ++failures_;
        return false;
    }
    const QPixmap pixmap = widget->grab();
    if (pixmap.isNull() || !pixmap.save(path, "PNG")) {
        logHook(QStringLiteral("Could not write ") + path);
        ++failures_;
        return false;
    }
    logHook(QStringLiteral("Wrote ") + path);
    return true;
}

void ScreenshotHook::saveTrayIcons()
{
    const QStringList symbols{QStringLiteral("waveform.path"), QStringLiteral("waveform.path.badge.minus"),
        QStringLiteral("waveform.badge.exclamationmark")};
    const QList<QColor> panels{QColor(0x24, 0x24, 0x2A), QColor(0x3C, 0x3C, 0x44), QColor(0xE9, 0xE9, 0xEE), QColor(0xFF, 0xFF, 0xFF)};
    const int cell = 64;
    QImage strip(cell * symbols.size() * 2, cell * panels.size(), QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    for (int row = 0; row < panels.size(); ++row) {
        painter.fillRect(QRect(0, row * cell, strip.width(), cell), panels[row]);
        for (int i = 0; i < symbols.size(); ++i) {
            const QIcon icon = StatusTrayIcon::monochromeIcon(symbols[i]);
            painter.drawPixmap(i * 2 * cell + (cell - 22) / 2, row * cell + (cell - 22) / 2, icon.pixmap(22, 22));
            painter.drawPixmap((i * 2 + 1) * cell + (cell - 48) / 2, row * cell + (cell - 48) / 2, icon.pixmap(48, 48));
        }
    }
    painter.end();
    const QString path = QDir(directory_).filePath(QStringLiteral("tray-icons.png"));
    if (strip.save(path, "PNG"))
        logHook(QStringLiteral("Wrote ") + path);
}

} // namespace tesmar
