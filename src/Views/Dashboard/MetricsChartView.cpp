#include "Views/Dashboard/MetricsChartView.h"

#include <cmath>

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "State/AppState.h"
#include "Platform/BackgroundTask.h"
#include "Utilities/DateFormatters.h"
#include "Views/Components/ChartSurface.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/RowButton.h"
#include "Views/Dashboard/SegmentedPicker.h"
#include "Views/Dashboard/TintedPanel.h"

namespace tesmar {

namespace {

// Times on the x axis are milliseconds since 1970; beyond ±10^15 ms a time is not a date.
constexpr double largestMs = 1e15;

std::optional<QDateTime> dateTimeFromSeconds(double seconds)
{
    const double ms = seconds * 1000.0;
    if (!std::isfinite(ms) || std::abs(ms) >= largestMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(ms)));
}

} // namespace

// The plot: Qt Charts' view with a marker and a caption bubble for the hovered sample.
class MetricsPlotView : public QChartView {
public:
    MetricsPlotView(QChart *chart, MetricsChartView &owner) : QChartView(chart), owner_(owner)
    {
        ChartSurface::prepareView(*this);
        setMouseTracking(true);
        setRubberBand(QChartView::NoRubberBand);
    }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPointF scene = mapToScene(event->position().toPoint());
        const QPointF inChart = chart()->mapFromScene(scene);
        const QRectF plot = chart()->plotArea();
        if (plot.contains(inChart) && plot.width() > 0) {
            owner_.hoverAt((inChart.x() - plot.left()) / plot.width());
        } else {
            owner_.hoverAt(std::nullopt);
        }
        QChartView::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent *event) override
    {
        owner_.hoverAt(std::nullopt);
        QChartView::leaveEvent(event);
    }

    void drawForeground(QPainter *painter, const QRectF &rect) override
    {
        QChartView::drawForeground(painter, rect);
        const auto caption = owner_.hoverCaption();
        if (!caption || !owner_.hovered_ || chart()->series().isEmpty())
            return;
        const MetricsChartModel::Point &point = owner_.model_.points[*owner_.hovered_];
        const QPointF at = chart()->mapToScene(chart()->mapToPosition(QPointF(point.time * 1000.0, point.value), chart()->series().first()));
        const QRectF plot = chart()->mapToScene(chart()->plotArea()).boundingRect();
        if (!plot.adjusted(-1, -1, 1, 1).contains(at))
            return;

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor accent = Theme::color(owner_.model_.color);
        QPen rule(Theme::color(ThemeColors::textSecondary(0.35)), 1);
        rule.setCosmetic(true);
        painter->setPen(rule);
        painter->drawLine(QPointF(at.x(), plot.top()), QPointF(at.x(), plot.bottom()));
        painter->setPen(QPen(Theme::backgroundCard(), 2));
        painter->setBrush(accent);
        painter->drawEllipse(at, 5, 5);

        // The bubble: time over value, beside the point, kept inside the plot.
        const QFont timeFont = Theme::fontCaption();
        const QFont valueFont = Theme::withWeight(Theme::fontCaption(), QFont::DemiBold);
        const QFontMetricsF tm(timeFont);
        const QFontMetricsF vm(valueFont);
        const double width = std::max(tm.horizontalAdvance(caption->first), vm.horizontalAdvance(caption->second)) + 20;
        const double height = tm.height() + vm.height() + 14;
        QRectF bubble(at.x() + 12, plot.top() + 4, width, height);
        if (bubble.right() > plot.right())
            bubble.moveRight(at.x() - 12);
        painter->setPen(QPen(Theme::borderSubtle(), 1));
        painter->setBrush(Theme::backgroundCard());
        painter->drawRoundedRect(bubble, 10, 10);
        painter->setFont(timeFont);
        painter->setPen(Theme::textSecondary());
        painter->drawText(QRectF(bubble.left() + 10, bubble.top() + 6, width - 20, tm.height()), Qt::AlignLeft, caption->first);
        painter->setFont(valueFont);
        painter->setPen(Theme::textPrimary());
        painter->drawText(
            QRectF(bubble.left() + 10, bubble.top() + 8 + tm.height(), width - 20, vm.height()), Qt::AlignLeft, caption->second);
        painter->restore();
    }

private:
    MetricsChartView &owner_;
};

MetricsChartView::MetricsChartView(TimeProviding &clock, QWidget *parent)
    : Card(24, parent), clock_(clock), history_(AppState::recentMetricsSeconds)
{
    setObjectName(QStringLiteral("metricsChart"));
    QVBoxLayout *column = contentLayout();
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->addWidget(new ThemedLabel(QStringLiteral("Network Performance"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    header->addStretch(1);
    QStringList ranges;
    for (ChartTimeRange r : allCases<ChartTimeRange>())
        ranges << text(r);
    rangePicker_ = new SegmentedPicker(ranges);
    rangePicker_->setObjectName(QStringLiteral("chartTimeRange"));
    rangePicker_->setAccessibleName(QStringLiteral("Time Range"));
    rangePicker_->setFixedWidth(200);
    connect(rangePicker_, &SegmentedPicker::selectedIndexChanged, this,
        [this](int index) { setTimeRange(allCases<ChartTimeRange>()[static_cast<std::size_t>(index)]); });
    header->addWidget(rangePicker_);
    column->addLayout(header);

    auto *toggles = new QHBoxLayout;
    toggles->setSpacing(8);
    for (ChartMetricType type : allCases<ChartMetricType>()) {
        auto *button = new RowButton(QMargins(12, 6, 12, 6), 12);
        button->row()->setSpacing(6);
        auto *dot = button->add(new TintedPanel(color(type), 4));
        dot->setFixedSize(8, 8);
        button->add(new ThemedLabel(text(type), Theme::fontCaption(), ThemeColors::textSecondary()));
        button->setAccessibleName(text(type));
        connect(button, &QAbstractButton::clicked, this, [this, type] { setSelectedMetric(type); });
        toggles->addWidget(button);
        metricButtons_.emplace_back(type, button);
    }
    toggles->addStretch(1);
    column->addLayout(toggles);

    QChart *chart = ChartSurface::plainChart(QMargins(0, 4, 4, 0));

    upper_ = new QLineSeries(this);
    area_ = new QAreaSeries(upper_);
    line_ = new QLineSeries;
    chart->addSeries(area_);
    chart->addSeries(line_);

    axisX_ = new QDateTimeAxis;
    axisX_->setTickCount(6);
    axisX_->setFormat(QStringLiteral("HH:mm"));
    axisY_ = new QCategoryAxis;
    axisY_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    ChartSurface::addAxes(*chart, axisX_, axisY_, {area_, line_});

    plot_ = new MetricsPlotView(chart, *this);
    plot_->setObjectName(QStringLiteral("metricsPlot"));
    plot_->setFixedHeight(chartHeight);
    column->addWidget(plot_);
    // The shaded area follows the plot's width in pixels.
    connect(chart, &QChart::plotAreaChanged, this, [this] { updateArea(); });

    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, [this] {
        applyTheme();
        applyButtons();
    });
    applyTheme();
    applyButtons();
    redraw();
}

MetricsChartView::~MetricsChartView() = default;

RowButton *MetricsChartView::metricButton(ChartMetricType metric) const
{
    for (const auto &[type, button] : metricButtons_)
        if (type == metric)
            return button;
    return nullptr;
}

QWidget *MetricsChartView::plot() const { return plot_; }

std::size_t MetricsChartView::plottedPointCount() const { return static_cast<std::size_t>(line_->count()); }

void MetricsChartView::setMetrics(const std::vector<NetworkMetric> &metrics)
{
    metrics_ = metrics;
    // No samples in memory means the history was cleared: what was read is gone too.
    if (metrics_.empty())
        history_.reset();
    loadIfNeeded();
    redraw();
}

void MetricsChartView::setStore(const QString &storePath)
{
    if (storePath == storePath_)
        return;
    storePath_ = storePath;
    history_.reset();
    loadIfNeeded();
    redraw();
}

void MetricsChartView::loadIfNeeded()
{
    if (storePath_.isEmpty() || metrics_.empty() || !history_.wantsLoad(range_, metrics_))
        return;
    const ChartHistory::Request request = history_.beginLoad(range_, clock_.now());
    BackgroundTask::run(
        this, [path = storePath_, request] { return ChartHistory::loadFromStore(path, request); },
        [this, ticket = request.ticket](std::vector<NetworkMetric> stored) {
            if (history_.finishLoad(ticket, std::move(stored)))
                redraw();
        });
}

void MetricsChartView::setSelectedMetric(ChartMetricType metric)
{
    if (metric == metric_)
        return;
    metric_ = metric;
    applyButtons();
    applyTheme();
    redraw();
}

void MetricsChartView::setTimeRange(ChartTimeRange range)
{
    if (range == range_)
        return;
    range_ = range;
    const auto &cases = allCases<ChartTimeRange>();
    rangePicker_->setSelectedIndex(static_cast<int>(std::find(cases.begin(), cases.end(), range) - cases.begin()));
    loadIfNeeded();
    redraw();
}

void MetricsChartView::applyButtons()
{
    for (const auto &[type, button] : metricButtons_) {
        const bool selected = type == metric_;
        button->setBackground(selected ? NamedColor{color(type).name, 0.15} : ThemeColors::clear());
        if (auto *label = button->findChild<ThemedLabel *>())
            label->setColor(selected ? ThemeColors::textPrimary() : ThemeColors::textSecondary());
        button->setChecked(selected);
    }
}

void MetricsChartView::applyTheme()
{
    ChartSurface::styleLineOverArea(*line_, *area_, Theme::color(color(metric_)), 2.5);
    ChartSurface::styleAxes({axisX_, axisY_});
    plot_->viewport()->update();
}

void MetricsChartView::redraw()
{
    const MetricsChartModel previous = model_;
    model_ = MetricsChartPresenter::present(history_.samples(range_, metrics_), metric_, range_, clock_.now());

    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(model_.points.size()));
    for (const MetricsChartModel::Point &p : model_.points)
        points.append(QPointF(p.time * 1000.0, p.value));
    line_->replace(points);
    updateArea();

    const auto from = dateTimeFromSeconds(model_.xDrawn.first);
    const auto to = dateTimeFromSeconds(model_.xDrawn.second);
    if (from && to && *from < *to)
        axisX_->setRange(*from, *to);
    axisX_->setTickCount(model_.xTickCount);
    axisX_->setFormat(model_.xFormat);

    if (model_.yTicks != previous.yTicks || model_.yDrawn != previous.yDrawn || axisY_->count() == 0) {
        for (const QString &label : axisY_->categoriesLabels())
            axisY_->remove(label);
        axisY_->setStartValue(model_.yDrawn.first);
        for (const MetricsChartModel::Tick &tick : model_.yTicks) {
            if (!tick.label.isEmpty())
                axisY_->append(tick.label, tick.value);
        }
        axisY_->setRange(model_.yDrawn.first, model_.yDrawn.second);
    }

    // The pointer has not moved, the samples have: caption the one under it now.
    hovered_ = MetricsChartPresenter::hoveredPoint(model_, pointer_);
    plot_->viewport()->update();
}

void MetricsChartView::updateArea()
{
    const int columns = static_cast<int>(plot_->chart()->plotArea().width());
    const std::vector<MetricsChartModel::Point> outline =
        MetricsChartPresenter::areaOutline(model_.points, model_.xDrawn.first, model_.xDrawn.second, columns);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(outline.size()));
    for (const MetricsChartModel::Point &p : outline)
        points.append(QPointF(p.time * 1000.0, p.value));
    upper_->replace(points);
}

void MetricsChartView::hoverAt(std::optional<double> fraction)
{
    pointer_ = fraction;
    const std::optional<std::size_t> index = MetricsChartPresenter::hoveredPoint(model_, pointer_);
    if (index == hovered_)
        return;
    hovered_ = index;
    plot_->viewport()->update();
}

std::optional<std::pair<QString, QString>> MetricsChartView::hoverCaption() const
{
    if (!hovered_ || *hovered_ >= model_.points.size())
        return std::nullopt;
    const MetricsChartModel::Point &p = model_.points[*hovered_];
    return std::make_pair(DateFormatters::timeOnly(dateFromSecondsSince1970(p.time)),
        MetricsChartPresenter::valueCaption(metric_, p.value));
}

} // namespace tesmar
