#include "Platform/Gui/StatusTrayIcon.h"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "Views/Components/Symbols.h"

namespace tesmar {

StatusTrayIcon::StatusTrayIcon(QObject *parent) : QObject(parent), tray_(new QSystemTrayIcon(this))
{
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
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
            // The glyph fills most of the square; the halo is one pixel wide at small sizes.
            const qreal inset = size * 0.06;
            const QRectF glyph(inset, inset, size - 2 * inset, size - 2 * inset);
            const qreal halo = size <= 24 ? 0.9 : size / 26.0;
            const QColor haloColor(0, 0, 0, 110);
            for (const QPointF offset : {QPointF(-halo, 0), QPointF(halo, 0), QPointF(0, -halo), QPointF(0, halo),
                     QPointF(-halo, -halo) * 0.7, QPointF(halo, halo) * 0.7, QPointF(-halo, halo) * 0.7,
                     QPointF(halo, -halo) * 0.7})
                Symbols::paint(painter, glyph.translated(offset), symbolName, haloColor);
            Symbols::paint(painter, glyph, symbolName, QColor(0xF7, 0xF7, 0xFA));
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

} // namespace tesmar
