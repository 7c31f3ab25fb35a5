#include "App/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tesmar {

namespace {

// The design of packaging/tesmar.svg on a 256-unit grid.
QPixmap paintIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 256.0, size / 256.0);

    const QRectF face(16, 16, 224, 224);
    QLinearGradient fill(face.topLeft(), face.bottomRight());
    fill.setColorAt(0, QColor(0x8A, 0x63, 0xF7));
    fill.setColorAt(0.5, QColor(0x6C, 0x4C, 0xE4));
    fill.setColorAt(1, QColor(0x4C, 0x6E, 0xF0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(face, 52, 52);
    QLinearGradient sheen(face.topLeft(), face.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 56));
    sheen.setColorAt(0.55, QColor(255, 255, 255, 0));
    painter.setBrush(sheen);
    painter.drawRoundedRect(face, 52, 52);

    QPainterPath wave;
    wave.moveTo(48, 134);
    for (const QPointF point : {QPointF(84, 134), QPointF(98, 112), QPointF(114, 168), QPointF(134, 72), QPointF(152, 150),
             QPointF(164, 122), QPointF(174, 134), QPointF(208, 134)})
        wave.lineTo(point);
    QLinearGradient stroke(QPointF(48, 0), QPointF(208, 0));
    stroke.setColorAt(0, QColor(255, 255, 255, 140));
    stroke.setColorAt(0.3, Qt::white);
    stroke.setColorAt(1, Qt::white);
    painter.setPen(QPen(QBrush(stroke), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(208, 134), 10, 10);
    return pixmap;
}

} // namespace

QIcon AppIcon::drawn()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(paintIcon(size));
    return icon;
}

QIcon AppIcon::icon()
{
    if (QIcon::hasThemeIcon(QStringLiteral("tesmar")))
        return QIcon::fromTheme(QStringLiteral("tesmar"));
    return drawn();
}

} // namespace tesmar
