#include "Views/Dashboard/CloseButton.h"

#include <cmath>

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include "Views/Components/FocusRing.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {
constexpr double symbolFontSize = 20;
}

CloseButton::CloseButton(const QString &toolTip, QWidget *parent) : QAbstractButton(parent)
{
    setToolTip(toolTip);
    setAccessibleName(QStringLiteral("Close"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

QSize CloseButton::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(SymbolView::glyphBoxForFontSize(symbolFontSize)));
    return {side, side};
}

bool CloseButton::event(QEvent *e)
{
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(e);
}

void CloseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = underMouse() || isDown() || FocusRing::showsOn(*this);
    const QColor color = active ? Theme::textPrimary() : Theme::textSecondary();
    Symbols::paint(painter, QRectF(rect()), QStringLiteral("xmark.circle.fill"), color);
    if (FocusRing::showsOn(*this))
        FocusRing::paintEllipse(painter, QRectF(rect()));
}

void CloseButton::keyPressEvent(QKeyEvent *event)
{
    if (!FocusRing::activateOnReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace tesmar
