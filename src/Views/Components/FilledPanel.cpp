#include "Views/Components/FilledPanel.h"

#include <algorithm>

#include <QPainter>

#include "Views/Components/Theme.h"

namespace tesmar {

FilledPanel::FilledPanel(NamedColor fill, double cornerRadius, QWidget *parent)
    : QWidget(parent), fill_(std::move(fill)), cornerRadius_(cornerRadius)
{
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void FilledPanel::setFill(NamedColor fill)
{
    if (fill == fill_)
        return;
    fill_ = std::move(fill);
    update();
}

void FilledPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(fill_));
    const QRectF bounds(rect());
    const double radius = std::min(cornerRadius_, std::min(bounds.width(), bounds.height()) / 2);
    painter.drawRoundedRect(bounds, radius, radius);
}

} // namespace tesmar
