#include "Views/Dashboard/ChoiceChip.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "Views/Components/FocusRing.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

ChoiceChip::Look ChoiceChip::pill(QMargins padding, NamedColor idleText, NamedColor idleFill)
{
    Look look;
    look.padding = padding;
    look.cornerRadius = 12;
    look.idleText = std::move(idleText);
    look.idleFill = std::move(idleFill);
    return look;
}

ChoiceChip::Look ChoiceChip::tile(const QString &symbol)
{
    Look look;
    look.cornerRadius = 16;
    look.idleText = ThemeColors::textPrimary();
    look.idleFill = ThemeColors::primaryPurple(0.08);
    look.fixedSize = QSize(80, 80);
    look.symbol = symbol;
    return look;
}

ChoiceChip::ChoiceChip(const QString &label, Look look, QWidget *parent) : QAbstractButton(parent), look_(std::move(look))
{
    setText(label);
    setFont(Theme::withWeight(Theme::fontCaption(), QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void ChoiceChip::setChosen(bool chosen)
{
    if (chosen_ == chosen)
        return;
    chosen_ = chosen;
    update();
}

QSize ChoiceChip::sizeHint() const
{
    if (look_.fixedSize.isValid())
        return look_.fixedSize;
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + look_.padding.left() + look_.padding.right(),
        metrics.height() + look_.padding.top() + look_.padding.bottom()};
}

bool ChoiceChip::event(QEvent *e)
{
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(e);
}

void ChoiceChip::keyPressEvent(QKeyEvent *event)
{
    if (!FocusRing::activateOnReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

void ChoiceChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const qreal radius = std::min<qreal>(look_.cornerRadius, bounds.height() / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);

    painter.fillPath(shape, Theme::color(chosen_ ? ThemeColors::primaryPurple() : look_.idleFill));
    if (isDown())
        painter.fillPath(shape, QColor(0, 0, 0, 24));
    else if (underMouse() && !chosen_)
        painter.fillPath(shape, Theme::color(ThemeColors::primaryPurple(0.08)));
    if (FocusRing::showsOn(*this))
        FocusRing::paint(painter, bounds, radius);

    const QColor content = Theme::color(chosen_ ? ThemeColors::white() : look_.idleText);
    const QFontMetricsF metrics(font());
    if (!look_.symbol.isEmpty()) {
        // A symbol over the label, the pair centred with 8 between them.
        const qreal glyph = SymbolView::glyphBoxForFontSize(look_.symbolFontSize);
        const qreal total = glyph + 8 + metrics.height();
        const qreal top = bounds.center().y() - total / 2;
        Symbols::paint(painter, QRectF(bounds.center().x() - glyph / 2, top, glyph, glyph), look_.symbol, content);
        painter.setFont(font());
        painter.setPen(content);
        painter.drawText(QRectF(bounds.left(), top + glyph + 8, bounds.width(), metrics.height()), Qt::AlignCenter, text());
        return;
    }
    painter.setFont(font());
    painter.setPen(content);
    painter.drawText(bounds, Qt::AlignCenter, text());
}

} // namespace tesmar
