#include "Views/Devices/DeviceCard.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

constexpr int padding = 16;
constexpr int spacing = 16;
constexpr int tileSide = 48;
constexpr int dotSide = 8;
constexpr double radius = 14;

QFont nameFont() { return Theme::font(14, QFont::DemiBold); }
QFont addressFont() { return Theme::font(12, QFont::Normal, Theme::Design::monospaced); }
QFont portFont() { return Theme::font(11); }
QFont responseFont() { return Theme::font(12, QFont::Medium, Theme::Design::monospaced); }
QFont typeFont() { return Theme::font(10); }

// One line of text at `x` on the baseline that centres it in a line box starting at `top`;
// returns the width drawn.
double drawLine(QPainter &painter, const QString &text, const QFont &font, const QColor &color, double x, double top,
    double maxWidth = -1)
{
    const QFontMetricsF metrics(font);
    QString shown = text;
    if (maxWidth >= 0)
        shown = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, maxWidth));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(x, top + metrics.ascent()), shown);
    return metrics.horizontalAdvance(shown);
}

} // namespace

DeviceCard::DeviceCard(DeviceCardModel model, QWidget *parent)
    : PaintedButton(parent), model_(std::move(model)), hover_(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(model_.name + QLatin1Char(' ') + model_.ipAddress);
    hover_->setDuration(150);
    hover_->setEasingCurve(QEasingCurve::OutCubic);
    connect(hover_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        scale_ = value.toDouble();
        update();
    });
}

void DeviceCard::setModel(const DeviceCardModel &model)
{
    if (model == model_)
        return;
    model_ = model;
    setAccessibleName(model_.name + QLatin1Char(' ') + model_.ipAddress);
    update();
}

void DeviceCard::hoverChanged(bool hovering)
{
    hover_->stop();
    hover_->setStartValue(scale_);
    hover_->setEndValue(hovering ? hoverScale : 1.0);
    hover_->start();
}

QSize DeviceCard::sizeHint() const
{
    return {420, tileSide + padding * 2 + shapeMargins.top() + shapeMargins.bottom()};
}

QSize DeviceCard::minimumSizeHint() const
{
    return {240, sizeHint().height()};
}

void DeviceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).marginsRemoved(QMarginsF(shapeMargins));
    if (scale_ != 1.0) {
        painter.translate(shape.center());
        painter.scale(scale_, scale_);
        painter.translate(-shape.center());
    }
    const bool dark = Theme::colorScheme() == ColorScheme::dark;
    const bool selected = model_.isSelected;
    QPainterPath outline;
    outline.addRoundedRect(shape, radius, radius);

    // Light appearance: a faint shadow, 2 px down, softly spread over about 8 px.
    if (!dark) {
        for (int i = 4; i >= 1; --i) {
            QPainterPath layer;
            layer.addRoundedRect(shape.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
            painter.fillPath(layer, QColor(0, 0, 0, 3));
        }
    }

    NamedColor fill = dark ? ThemeColors::backgroundCard() : ThemeColors::white();
    if (selected)
        fill = NamedColor{model_.typeColor.name, 0.08};
    if (selected && !dark)
        painter.fillPath(outline, Theme::color(ThemeColors::white())); // the tint over white, not over the shadow
    painter.fillPath(outline, Theme::color(fill));
    if (underMouse() && !selected)
        painter.fillPath(outline, Theme::color(ThemeColors::primaryPurple(0.03)));
    if (selected) {
        painter.setPen(QPen(Theme::color(NamedColor{model_.typeColor.name, 0.5}), 2));
        painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    } else if (dark) {
        painter.setPen(QPen(Theme::color(ThemeColors::borderSubtle()), 1));
        painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }

    const QRectF content = shape.adjusted(padding, padding, -padding, -padding);
    const double middle = content.center().y();

    // Type tile.
    const QRectF tile(content.left(), middle - tileSide / 2.0, tileSide, tileSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(NamedColor{model_.typeColor.name, selected ? 0.2 : 0.1}));
    painter.drawRoundedRect(tile, 12, 12);
    const double glyph = SymbolView::glyphBoxForFontSize(20);
    Symbols::paint(painter, QRectF(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph), model_.typeIcon,
        Theme::color(model_.typeColor), 0.02);

    // Online dot, then the right column.
    const QRectF dot(content.right() - dotSide, middle - dotSide / 2.0, dotSide, dotSide);
    painter.setBrush(Theme::color(model_.onlineColor));
    painter.drawEllipse(dot);

    const QFontMetricsF responseMetrics(responseFont());
    const QFontMetricsF typeMetrics(typeFont());
    const double rightEdge = dot.left() - spacing;
    double rightWidth = typeMetrics.horizontalAdvance(model_.typeName);
    if (model_.responseText)
        rightWidth = std::max(rightWidth, responseMetrics.horizontalAdvance(*model_.responseText));
    const double rightHeight = typeMetrics.height() + (model_.responseText ? responseMetrics.height() + 4 : 0);
    double rightTop = middle - rightHeight / 2;
    if (model_.responseText) {
        drawLine(painter, *model_.responseText, responseFont(), Theme::color(model_.responseColor),
            rightEdge - responseMetrics.horizontalAdvance(*model_.responseText), rightTop);
        rightTop += responseMetrics.height() + 4;
    }
    drawLine(painter, model_.typeName, typeFont(), Theme::textSecondary(), rightEdge - typeMetrics.horizontalAdvance(model_.typeName),
        rightTop);

    // Text column: the name line over the address line.
    const double textLeft = tile.right() + spacing;
    const double textWidth = std::max(0.0, rightEdge - rightWidth - spacing - textLeft);
    const QFontMetricsF nameMetrics(nameFont());
    const QFontMetricsF addressMetrics(addressFont());
    const double columnHeight = nameMetrics.height() + 4 + addressMetrics.height();
    const double nameTop = middle - columnHeight / 2;
    const double starBox = SymbolView::glyphBoxForFontSize(10);
    const double nameRoom = model_.showsCurrentDeviceStar ? textWidth - 8 - starBox : textWidth;
    const double nameWidth = drawLine(painter, model_.name, nameFont(), Theme::textPrimary(), textLeft, nameTop, nameRoom);
    if (model_.showsCurrentDeviceStar) {
        Symbols::paint(painter,
            QRectF(textLeft + nameWidth + 8, nameTop + nameMetrics.height() / 2 - starBox / 2, starBox, starBox),
            QStringLiteral("star.fill"), Theme::accentOrange());
    }

    const double addressTop = nameTop + nameMetrics.height() + 4;
    double x = textLeft;
    x += drawLine(painter, model_.ipAddress, addressFont(), Theme::textSecondary(), x, addressTop, textWidth);
    if (model_.openPortCount && x + 60 < textLeft + textWidth) {
        x += 8;
        x += drawLine(painter, QStringLiteral("\u00B7"), addressFont(), Theme::textSecondary(), x, addressTop);
        x += 8;
        const double bolt = SymbolView::glyphBoxForFontSize(9);
        const QColor purple = Theme::primaryPurple();
        Symbols::paint(painter, QRectF(x, addressTop + addressMetrics.height() / 2 - bolt / 2, bolt, bolt),
            QStringLiteral("bolt.horizontal"), purple);
        x += bolt + 2;
        const QFontMetricsF portMetrics(portFont());
        drawLine(painter, *model_.openPortCount, portFont(), purple, x,
            addressTop + (addressMetrics.height() - portMetrics.height()) / 2);
    }

    painter.resetTransform();
    paintFocusRing(painter, shape, radius);
}

} // namespace tesmar
