#include "Views/Dashboard/TintedPanel.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/Theme.h"

namespace tesmar {

TintedPanel::TintedPanel(NamedColor fill, double cornerRadius, int padding, QWidget *parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), fill_(std::move(fill)), cornerRadius_(cornerRadius)
{
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(0);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void TintedPanel::setFill(NamedColor fill)
{
    if (fill == fill_)
        return;
    fill_ = std::move(fill);
    update();
}

void TintedPanel::paintEvent(QPaintEvent *)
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
