#include "Views/Devices/FilterChip.h"

#include <QPainter>
#include <QPainterPath>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

constexpr int paddingX = 12;
constexpr int paddingY = 6;
constexpr int spacing = 6;
constexpr int badgePaddingX = 6;
constexpr int badgePaddingY = 2;
constexpr double iconFontSize = 11;

QFont labelFont() { return Theme::font(12, QFont::Medium); }
QFont badgeFont() { return Theme::font(10, QFont::DemiBold); }

} // namespace

FilterChip::FilterChip(FilterChipModel model, QWidget *parent) : PaintedButton(parent), model_(std::move(model))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(model_.label);
}

void FilterChip::setModel(const FilterChipModel &model)
{
    if (model == model_)
        return;
    const bool resized = model.label != model_.label || model.count != model_.count || model.icon != model_.icon;
    model_ = model;
    setAccessibleName(model_.label);
    if (resized)
        updateGeometry();
    update();
}

QSize FilterChip::sizeHint() const
{
    const QFontMetrics label(labelFont());
    const QFontMetrics badge(badgeFont());
    int width = paddingX * 2 + label.horizontalAdvance(model_.label) + spacing
        + badge.horizontalAdvance(QString::number(model_.count)) + badgePaddingX * 2;
    if (model_.icon)
        width += qRound(SymbolView::glyphBoxForFontSize(iconFontSize)) + spacing;
    const int height = std::max(label.height(), badge.height() + badgePaddingY * 2) + paddingY * 2;
    return {width, height};
}

void FilterChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const double radius = bounds.height() / 2; // a capsule (radius 20 on a chip this high)
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);

    const bool dark = Theme::colorScheme() == ColorScheme::dark;
    const bool selected = model_.isSelected;
    painter.fillPath(shape, Theme::color(selected ? ThemeColors::primaryPurple()
            : dark                                  ? ThemeColors::backgroundSecondary()
                                                    : ThemeColors::white()));
    if (underMouse() && !selected)
        painter.fillPath(shape, Theme::color(ThemeColors::primaryPurple(0.06)));
    if (!selected) {
        painter.setPen(QPen(Theme::color(ThemeColors::borderSubtle()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }

    const QColor content = Theme::color(selected ? ThemeColors::white() : ThemeColors::textPrimary());
    double x = paddingX;
    if (model_.icon) {
        const double glyph = SymbolView::glyphBoxForFontSize(iconFontSize);
        Symbols::paint(painter, QRectF(x, bounds.center().y() - glyph / 2, glyph, glyph), *model_.icon, content);
        x += glyph + spacing;
    }
    painter.setFont(labelFont());
    painter.setPen(content);
    const QFontMetricsF label(labelFont());
    const double labelWidth = label.horizontalAdvance(model_.label);
    painter.drawText(QRectF(x, 0, labelWidth + 1, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, model_.label);
    x += labelWidth + spacing;

    const QFontMetricsF badge(badgeFont());
    const QString count = QString::number(model_.count);
    const QRectF badgeRect(x, bounds.center().y() - badge.height() / 2 - badgePaddingY,
        badge.horizontalAdvance(count) + badgePaddingX * 2, badge.height() + badgePaddingY * 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(selected ? ThemeColors::white(0.2) : ThemeColors::textSecondary(0.2)));
    painter.drawRoundedRect(badgeRect, 4, 4);
    painter.setFont(badgeFont());
    painter.setPen(content);
    painter.drawText(badgeRect, Qt::AlignCenter, count);

    paintFocusRing(painter, bounds, radius, selected ? QColor(Qt::white) : QColor());
}

} // namespace tesmar
