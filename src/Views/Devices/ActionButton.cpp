#include "Views/Devices/ActionButton.h"

#include <QPainter>
#include <QVariantAnimation>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

constexpr int paddingY = 12;
constexpr int actionSpacing = 6;
constexpr double actionIconFontSize = 18;

QFont titleFont() { return Theme::font(11, QFont::Medium); }

} // namespace

ActionButton::ActionButton(const QString &title, QString icon, QWidget *parent)
    : PaintedButton(parent), icon_(std::move(icon)), fade_(new QVariantAnimation(this))
{
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fade_->setDuration(150);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        tint_ = value.toDouble();
        update();
    });
}

void ActionButton::hoverChanged(bool hovering)
{
    fade_->stop();
    fade_->setStartValue(tint_);
    fade_->setEndValue(hovering ? 0.15 : 0.08);
    fade_->start();
}

QSize ActionButton::sizeHint() const
{
    const QFontMetrics title(titleFont());
    const int glyph = qRound(SymbolView::glyphBoxForFontSize(actionIconFontSize));
    return {std::max(title.horizontalAdvance(text()) + 16, 72), paddingY * 2 + glyph + actionSpacing + title.height()};
}

QSize ActionButton::minimumSizeHint() const { return {60, sizeHint().height()}; }

void ActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(ThemeColors::primaryPurple(isDown() ? 0.22 : tint_)));
    painter.drawRoundedRect(bounds, 10, 10);

    const QColor purple = Theme::primaryPurple();
    const QFontMetricsF title(titleFont());
    const double glyph = SymbolView::glyphBoxForFontSize(actionIconFontSize);
    const double top = bounds.center().y() - (glyph + actionSpacing + title.height()) / 2;
    Symbols::paint(painter, QRectF(bounds.center().x() - glyph / 2, top, glyph, glyph), icon_, purple);
    painter.setFont(titleFont());
    painter.setPen(purple);
    painter.drawText(QRectF(bounds.left(), top + glyph + actionSpacing, bounds.width(), title.height()), Qt::AlignCenter,
        title.elidedText(text(), Qt::ElideRight, bounds.width() - 8));
    paintFocusRing(painter, bounds, 10);
}

} // namespace tesmar
