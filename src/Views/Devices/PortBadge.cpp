#include "Views/Devices/PortBadge.h"

#include <QPainter>

#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

QFont numberFont() { return Theme::font(13, QFont::Bold, Theme::Design::monospaced); }
QFont nameFont() { return Theme::font(9); }

} // namespace

PortBadge::PortBadge(DeviceDetailModel::Port port, QWidget *parent) : QWidget(parent), port_(std::move(port))
{
    setToolTip(port_.number + QStringLiteral(" \u2014 ") + port_.serviceName);
    setAccessibleName(port_.number + QLatin1Char(' ') + port_.serviceName);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QSize PortBadge::sizeHint() const
{
    const QFontMetrics number(numberFont());
    const QFontMetrics name(nameFont());
    return {minimumWidth, 8 + number.height() + 2 + name.height() + 8};
}

QSize PortBadge::minimumSizeHint() const { return sizeHint(); }

void PortBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(ThemeColors::primaryPurple(0.08)));
    painter.drawRoundedRect(bounds, 8, 8);

    const QFontMetricsF number(numberFont());
    const QFontMetricsF name(nameFont());
    const double top = bounds.center().y() - (number.height() + 2 + name.height()) / 2;
    painter.setFont(numberFont());
    painter.setPen(Theme::primaryPurple());
    painter.drawText(QRectF(bounds.left(), top, bounds.width(), number.height()), Qt::AlignCenter, port_.number);
    painter.setFont(nameFont());
    painter.setPen(Theme::textSecondary());
    const QString shown = name.elidedText(port_.serviceName, Qt::ElideRight, bounds.width() - 8);
    painter.drawText(QRectF(bounds.left(), top + number.height() + 2, bounds.width(), name.height()), Qt::AlignCenter, shown);
}

} // namespace tesmar
