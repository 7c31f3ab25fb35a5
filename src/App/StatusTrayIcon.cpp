#include "App/StatusTrayIcon.h"

#include <algorithm>

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "Views/Components/Symbols.h"

namespace tesmar {

StatusTrayIcon::StatusTrayIcon(QObject *parent) : QObject(parent), tray_(new QSystemTrayIcon(this))
{
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A double click also reports its first click as a trigger: that one is enough.
        if (reason == QSystemTrayIcon::Trigger)
            emit activated();
    });
}

StatusTrayIcon::~StatusTrayIcon() = default;

bool StatusTrayIcon::isSystemTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusTrayIcon::setIcon(const QIcon &icon, const QString &description)
{
    icon_ = icon;
    description_ = description;
    tray_->setIcon(icon);
    tray_->setToolTip(toolTip());
}

void StatusTrayIcon::setToolTip(const QString &toolTip)
{
    toolTip_ = toolTip;
    tray_->setToolTip(this->toolTip());
}

QString StatusTrayIcon::toolTip() const
{
    return toolTip_.isEmpty() ? description_ : toolTip_;
}

void StatusTrayIcon::setContextMenu(QMenu *menu) { tray_->setContextMenu(menu); }

void StatusTrayIcon::show() { tray_->show(); }

bool StatusTrayIcon::isVisible() const { return tray_->isVisible(); }

QRect StatusTrayIcon::geometry() const { return tray_->geometry(); }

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
