#include "Views/Components/TextChip.h"

#include <QPainter>

#include "Views/Components/Theme.h"

namespace tesmar {

TextChip::TextChip(QString text, QFont font, NamedColor textColor, NamedColor fill, QMargins margins, double radius,
    QWidget *parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), textColor_(std::move(textColor)),
      fill_(std::move(fill)), margins_(margins), radius_(radius)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text_);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void TextChip::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void TextChip::setColors(NamedColor textColor, NamedColor fill)
{
    textColor_ = std::move(textColor);
    fill_ = std::move(fill);
    update();
}

QSize TextChip::sizeHint() const
{
    const QFontMetrics metrics(font_);
    return {metrics.horizontalAdvance(text_) + margins_.left() + margins_.right(),
        metrics.height() + margins_.top() + margins_.bottom()};
}

void TextChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(fill_));
    const QRectF bounds(rect());
    const double radius = std::min(radius_, bounds.height() / 2);
    painter.drawRoundedRect(bounds, radius, radius);
    painter.setFont(font_);
    painter.setPen(Theme::color(textColor_));
    painter.drawText(rect().marginsRemoved(margins_), Qt::AlignCenter, text_);
}

} // namespace tesmar
