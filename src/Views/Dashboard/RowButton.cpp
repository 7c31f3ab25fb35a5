#include "Views/Dashboard/RowButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include "Views/Components/FocusRing.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

RowButton::RowButton(QMargins padding, double cornerRadius, QWidget *parent)
    : QAbstractButton(parent), row_(new QHBoxLayout(this)), background_(ThemeColors::clear()), cornerRadius_(cornerRadius),
      focusRing_(ThemeColors::focusRing())
{
    row_->setContentsMargins(padding);
    row_->setSpacing(8);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void RowButton::prepare(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A label inside a button would draw in the button's text role; keep its own colour.
    widget->setForegroundRole(QPalette::WindowText);
    row_->addWidget(widget);
}

void RowButton::addStretch() { row_->addStretch(1); }

void RowButton::setBackground(NamedColor color)
{
    if (color == background_)
        return;
    background_ = std::move(color);
    update();
}

QSize RowButton::sizeHint() const { return row_->sizeHint(); }

QSize RowButton::minimumSizeHint() const { return row_->minimumSize(); }

void RowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF bounds(rect());
    const double radius = std::min(cornerRadius_, bounds.height() / 2);
    const QColor fill = Theme::color(background_);
    if (fill.alpha() > 0) {
        painter.setBrush(fill);
        painter.drawRoundedRect(bounds, radius, radius);
    }
    if (!isEnabled())
        return;
    const bool pressed = isDown();
    const bool hovered = hoverTint_ && underMouse();
    if (pressed || hovered) {
        painter.setBrush(Theme::color(ThemeColors::primaryPurple(pressed ? pressedOpacity_ : hoverOpacity_)));
        painter.drawRoundedRect(bounds, radius, radius);
    }
    if (FocusRing::showsOn(*this))
        FocusRing::paint(painter, bounds, radius, focusRing_);
}

void RowButton::keyPressEvent(QKeyEvent *event)
{
    if (!FocusRing::activateOnReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

bool RowButton::event(QEvent *e)
{
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(e);
}

} // namespace tesmar
