#include "Views/Components/Divider.h"

#include <QPainter>

#include "Views/Components/Theme.h"

namespace tesmar {

Divider::Divider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent), orientation_(orientation)
{
    if (orientation_ == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::borderSubtle());
}

} // namespace tesmar
