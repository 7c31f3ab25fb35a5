#include "App/StatusTrayIcon.h"

#include <algorithm>

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include "Platform/TrayHostWatcher.h"
#include "Platform/XEmbedTray.h"
#include "Views/Components/Symbols.h"

namespace tesmar {

namespace {

void logStatusItem(const QString &line) { QTextStream(stdout) << "[StatusItem] " << line << Qt::endl; }

// Whether an XEmbed system tray runs on this application's X screen (the one DISPLAY names).
bool xembedTrayPresent()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && XEmbedTray::isPresent(x11->connection(), XEmbedTray::screenOfDisplay(qgetenv("DISPLAY")));
}

constexpr int xembedLookMs = 2000;

} // namespace

StatusTrayIcon::StatusTrayIcon(QObject *parent) : StatusTrayIcon(QDBusConnection::sessionBus(), parent) {}

StatusTrayIcon::StatusTrayIcon(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), hosts_(new TrayHostWatcher(bus, this))
{
    connect(hosts_, &TrayHostWatcher::stateChanged, this, &StatusTrayIcon::update);
}

StatusTrayIcon::~StatusTrayIcon() = default;

void StatusTrayIcon::show()
{
    wanted_ = true;
    update();
}

void StatusTrayIcon::update()
{
    if (!wanted_)
        return;
    if (tray_) {
        tray_->show();
        return;
    }
    const TrayHostWatcher::State hosts = hosts_ ? hosts_->state() : TrayHostWatcher::State::absent;
    if (hosts == TrayHostWatcher::State::present) {
        make();
        if (waitingTold_)
            logStatusItem(QStringLiteral("A system tray appeared: Tesmar's icon is in it"));
        return;
    }
    if (hosts == TrayHostWatcher::State::unknown)
        return; // the bus answers shortly
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // An XEmbed tray is there: Qt makes an XEmbed icon and docks it.
        if (xembedTrayPresent()) {
            make();
            if (waitingTold_)
                logStatusItem(QStringLiteral("A system tray appeared: Tesmar's icon is in it"));
            return;
        }
        // Neither kind of tray yet. Made now, the icon would be an XEmbed one for good, which a
        // StatusNotifierItem panel never shows: it waits for whichever tray comes first (the
        // StatusNotifierItem host is announced on the bus; the XEmbed tray is looked for).
        if (!xembedLook_) {
            xembedLook_ = new QTimer(this);
            xembedLook_->setInterval(xembedLookMs);
            connect(xembedLook_, &QTimer::timeout, this, &StatusTrayIcon::update);
            xembedLook_->start();
        }
    }
    if (!waitingTold_) {
        waitingTold_ = true;
        logStatusItem(QStringLiteral("No system tray yet: Tesmar keeps monitoring, the dashboard is its window, and the icon "
                           "appears when a tray starts"));
    }
}

void StatusTrayIcon::make()
{
    // Made now, Qt's one decision on the kind of tray icon sees the tray that is there.
    tray_ = new QSystemTrayIcon(this);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A double click also reports its first click as a trigger: that one is enough.
        if (reason == QSystemTrayIcon::Trigger)
            emit activated();
    });
    tray_->setIcon(icon_);
    tray_->setToolTip(toolTip());
    if (menu_)
        tray_->setContextMenu(menu_);
    tray_->show();
    // Qt keeps the icon registered with panels that restart from now on.
    if (hosts_)
        hosts_->deleteLater();
    if (xembedLook_) {
        xembedLook_->stop();
        xembedLook_->deleteLater(); // make() may run from its time-out
    }
    emit madeVisible();
}

void StatusTrayIcon::setIcon(const QIcon &icon, const QString &description)
{
    icon_ = icon;
    description_ = description;
    if (tray_) {
        tray_->setIcon(icon);
        tray_->setToolTip(toolTip());
    }
}

void StatusTrayIcon::setToolTip(const QString &toolTip)
{
    toolTip_ = toolTip;
    if (tray_)
        tray_->setToolTip(this->toolTip());
}

QString StatusTrayIcon::toolTip() const
{
    return toolTip_.isEmpty() ? description_ : toolTip_;
}

void StatusTrayIcon::setContextMenu(QMenu *menu)
{
    menu_ = menu;
    if (tray_)
        tray_->setContextMenu(menu);
}

bool StatusTrayIcon::isVisible() const { return tray_ && tray_->isVisible(); }

QRect StatusTrayIcon::geometry() const { return tray_ ? tray_->geometry() : QRect(); }

QIcon StatusTrayIcon::monochromeIcon(const QString &symbolName)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        for (const qreal ratio : {1.0, 2.0}) {
            QPixmap pixmap(QSize(size, size) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // The glyph fills the square but for the room its halo needs; the halo is a dark outline
            // about one pixel wide, so a light glyph still reads on a light panel.
            const qreal halo = std::max(1.0, size / 22.0);
            const QRectF glyph(halo, halo, size - 2 * halo, size - 2 * halo);
            const double haloWeight = std::min(0.19, 2 * halo / glyph.width());
            Symbols::paint(painter, glyph, symbolName, QColor(0, 0, 0, 150), haloWeight);
            Symbols::paint(painter, glyph, symbolName, QColor(0xF7, 0xF7, 0xFA), std::min(0.19, 0.5 / glyph.width()));
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

} // namespace tesmar
