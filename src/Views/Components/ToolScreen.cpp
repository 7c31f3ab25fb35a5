#include "Views/Components/ToolScreen.h"

#include <QPainter>

#include "Views/Components/Theme.h"

namespace tesmar {

ToolScreen::ToolScreen(QWidget *parent) : QWidget(parent)
{
    // Its background covers it whole (paintEvent): nothing behind it is drawn for its repaints.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void ToolScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startService();
    shown();
}

void ToolScreen::hideEvent(QHideEvent *event)
{
    stopService();
    QWidget::hideEvent(event);
}

void ToolScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundPrimary());
}

} // namespace tesmar
