#include "Views/Components/LatencyHistogramView.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include "Views/Components/ChartAxis.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

QFont axisFont()
{
    return Theme::font(10, QFont::Medium);
}

QFont titleFont()
{
    return Theme::font(11, QFont::Medium);
}

// The buckets' x labels are always the five known categories, even without data.
const char *const categoryLabels[] = {"0-20", "20-50", "50-100", "100-200", "200+"};

} // namespace

LatencyHistogramView::LatencyHistogramView(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void LatencyHistogramView::setBuckets(std::vector<LatencyStatsPresenter::LatencyBucket> buckets)
{
    buckets_ = std::move(buckets);
    update();
}

LatencyHistogramView::Layout LatencyHistogramView::layout() const
{
    Layout l;
    qint64 maximum = 0;
    for (const auto &b : buckets_)
        maximum = std::max(maximum, b.count);
    l.ticks = ChartAxis::niceTicks(static_cast<double>(maximum), 3);
    const QFontMetricsF axis(axisFont());
    const QFontMetricsF title(titleFont());
    for (const double t : l.ticks)
        l.tickLabelWidth = std::max(l.tickLabelWidth, axis.horizontalAdvance(QString::number(t, 'f', 0)));
    const double left = title.height() + 6 + l.tickLabelWidth + 6;
    const double bottom = axis.height() + 4 + title.height() + 2;
    const double top = axis.height() / 2;
    l.plot = QRectF(left, top, std::max(0.0, width() - left - 2), std::max(0.0, height() - top - bottom));
    return l;
}

std::vector<QRectF> LatencyHistogramView::barRects() const
{
    const Layout l = layout();
    std::vector<QRectF> rects;
    const std::size_t slotCount = std::size(categoryLabels);
    const double slot = l.plot.width() / static_cast<double>(slotCount);
    const double top = l.ticks.back();
    for (std::size_t i = 0; i < buckets_.size() && i < slotCount; ++i) {
        const double share = top > 0 ? static_cast<double>(buckets_[i].count) / top : 0;
        const double h = l.plot.height() * std::clamp(share, 0.0, 1.0);
        const double w = slot * 0.62;
        rects.emplace_back(l.plot.left() + slot * static_cast<double>(i) + (slot - w) / 2, l.plot.bottom() - h, w, h);
    }
    return rects;
}

void LatencyHistogramView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const Layout l = layout();
    const QColor secondary = Theme::textSecondary();
    const QFont axis = axisFont();
    const QFontMetricsF axisMetrics(axis);

    // Grid lines and count ticks.
    painter.setFont(axis);
    const double top = l.ticks.back();
    for (const double t : l.ticks) {
        const double y = l.plot.bottom() - l.plot.height() * (top > 0 ? t / top : 0);
        painter.setPen(QPen(Theme::chartGridLine(), 1, t == 0 ? Qt::SolidLine : Qt::DashLine));
        painter.drawLine(QPointF(l.plot.left(), y), QPointF(l.plot.right(), y));
        painter.setPen(secondary);
        painter.drawText(QRectF(l.plot.left() - 6 - l.tickLabelWidth, y - axisMetrics.height() / 2, l.tickLabelWidth,
                             axisMetrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, QString::number(t, 'f', 0));
    }

    // Bars, rounded at the top.
    const std::vector<QRectF> bars = barRects();
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const QRectF &bar = bars[i];
        if (bar.height() <= 0)
            continue;
        const double r = std::min({4.0, bar.width() / 2, bar.height()});
        QPainterPath path;
        path.moveTo(bar.bottomLeft());
        path.lineTo(bar.left(), bar.top() + r);
        path.quadTo(bar.topLeft(), QPointF(bar.left() + r, bar.top()));
        path.lineTo(bar.right() - r, bar.top());
        path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + r));
        path.lineTo(bar.bottomRight());
        path.closeSubpath();
        painter.fillPath(path, Theme::color(LatencyStatsPresenter::bucketColor(buckets_[i].midpoint)));
    }

    // Category labels.
    const std::size_t slotCount = std::size(categoryLabels);
    const double slot = l.plot.width() / static_cast<double>(slotCount);
    painter.setPen(secondary);
    for (std::size_t i = 0; i < slotCount; ++i) {
        const QString label = i < buckets_.size() ? buckets_[i].range : QString::fromLatin1(categoryLabels[i]);
        painter.drawText(QRectF(l.plot.left() + slot * static_cast<double>(i), l.plot.bottom() + 4, slot, axisMetrics.height()),
            Qt::AlignHCenter | Qt::AlignTop, label);
    }

    // Axis titles.
    const QFont titleFont_ = titleFont();
    const QFontMetricsF titleMetrics(titleFont_);
    painter.setFont(titleFont_);
    painter.drawText(QRectF(l.plot.left(), height() - titleMetrics.height() - 1, l.plot.width(), titleMetrics.height()),
        Qt::AlignCenter, QCoreApplication::translate("LatencyStatsView", "Latency (ms)"));
    painter.save();
    painter.translate(0, l.plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-l.plot.height() / 2, 0, l.plot.height(), titleMetrics.height()), Qt::AlignCenter,
        QCoreApplication::translate("LatencyStatsView", "Count"));
    painter.restore();
}

} // namespace tesmar
