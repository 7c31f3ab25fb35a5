#include "Views/Dashboard/ElidedText.h"

#include <cmath>

#include <QPainter>

#include "Views/Components/Theme.h"
#include "Views/Components/PlainToolTip.h"

namespace tesmar {

ElidedText::ElidedText(const QString &text, const QFont &font, NamedColor color, QWidget *parent)
    : QWidget(parent), text_(text), color_(std::move(color))
{
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    updateToolTip();
}

void ElidedText::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    updateToolTip();
    update();
}

QString ElidedText::shownText() const
{
    return fontMetrics().elidedText(text_, Qt::ElideRight, width());
}

QSize ElidedText::sizeHint() const
{
    // The exact advance rounded up: a width one fraction short would already elide the text.
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), fontMetrics().height()};
}

QSize ElidedText::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateToolTip();
}

void ElidedText::updateToolTip()
{
    // Tool tips guess whether a text is markup; an escaped paragraph always shows the text as it is.
    const bool cut = fontMetrics().horizontalAdvance(text_) > width();
    setToolTip(cut ? plainToolTip(text_) : QString());
}

void ElidedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(Theme::color(color_));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace tesmar
