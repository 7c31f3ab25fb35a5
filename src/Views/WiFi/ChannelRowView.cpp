#include "Views/WiFi/ChannelRowView.h"

#include <algorithm>

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "Views/Components/Theme.h"

namespace tesmar {

namespace {

constexpr double columnSpacing = 2;
constexpr double labelGap = 2;

QFont labelFont(double pixelSize) { return Theme::font(std::max(6.0, pixelSize), QFont::Normal); }

} // namespace

ChannelRowView::ChannelRowView(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void ChannelRowView::render(const ChannelBandRowModel &model)
{
    if (model == model_)
        return;
    model_ = model;
    setAccessibleName(model_.caption);
    update();
}

double ChannelRowView::labelHeight() const { return QFontMetricsF(labelFont(model_.labelPixelSize)).height(); }

QRectF ChannelRowView::columnRect(int index) const
{
    const int count = static_cast<int>(model_.columns.size());
    if (count == 0 || index < 0 || index >= count)
        return {};
    const double width = (double(this->width()) - columnSpacing * (count - 1)) / count;
    return QRectF(index * (width + columnSpacing), 0, std::max(0.0, width), height());
}

QRectF ChannelRowView::labelRect(int index) const
{
    const QRectF column = columnRect(index);
    return QRectF(column.left(), column.bottom() - labelHeight(), column.width(), labelHeight());
}

QRectF ChannelRowView::barRect(int index) const
{
    const QRectF column = columnRect(index);
    if (column.isNull())
        return {};
    // The bar area is what the row leaves above the label: the tallest bar fills it at most.
    const double area = std::max(0.0, column.height() - labelHeight() - labelGap);
    const double fraction = std::clamp(model_.columns[static_cast<std::size_t>(index)].barFraction, 0.0, 1.0);
    const double height = area * fraction;
    return QRectF(column.left(), area - height, column.width(), height);
}

std::optional<int> ChannelRowView::columnAt(const QPointF &point) const
{
    for (int i = 0; i < static_cast<int>(model_.columns.size()); ++i) {
        if (columnRect(i).contains(point))
            return i;
    }
    return std::nullopt;
}

void ChannelRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    const QFont font = labelFont(model_.labelPixelSize);
    for (int i = 0; i < static_cast<int>(model_.columns.size()); ++i) {
        const ChannelColumnModel &column = model_.columns[static_cast<std::size_t>(i)];
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(column.color));
        painter.drawRect(barRect(i));
        painter.setFont(font);
        painter.setPen(Theme::textSecondary());
        painter.drawText(labelRect(i), Qt::AlignHCenter | Qt::AlignVCenter, QString::number(column.channel));
    }
}

bool ChannelRowView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const auto index = columnAt(help->pos()))
            QToolTip::showText(help->globalPos(), model_.columns[static_cast<std::size_t>(*index)].toolTip, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tesmar
