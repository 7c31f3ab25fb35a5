#include "Views/Bandwidth/HourlyUsageChartView.h"

#include <algorithm>
#include <cmath>

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QStackedBarSeries>
#include <QValueAxis>

#include "Views/Components/ChartSurface.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

QFont hourFont() { return Theme::font(10, QFont::Medium, Theme::Design::rounded); }
QFont dayFont() { return Theme::font(9); }
// Room under the plot for the hour and the day.
int labelBand() { return int(std::ceil(QFontMetricsF(hourFont()).height() + QFontMetricsF(dayFont()).height())) + 6; }

// The series colour, a touch lighter at the top.
QLinearGradient barFill(const NamedColor &color)
{
    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, Theme::color(color).lighter(115));
    fill.setColorAt(1, Theme::color(color));
    return fill;
}

} // namespace

// The chart is handed over at construction (see SignalHistoryChartView).
HourlyUsageChartView::HourlyUsageChartView(QWidget *parent)
    : QChartView(ChartSurface::plainChart(QMargins(0, 4, 4, labelBand())), parent)
{
    setObjectName(QStringLiteral("hourlyUsageChart"));
    ChartSurface::prepareView(*this);
    setFixedHeight(200);
    QChart *chart = this->chart();

    download_ = new QBarSet(QStringLiteral("Download"));
    upload_ = new QBarSet(QStringLiteral("Upload"));
    download_->setPen(Qt::NoPen);
    upload_->setPen(Qt::NoPen);
    series_ = new QStackedBarSeries;
    series_->append(download_); // the first set is the bottom of each stack
    series_->append(upload_);
    series_->setBarWidth(0.6);
    chart->addSeries(series_);

    axisX_ = new QBarCategoryAxis;
    axisY_ = new QValueAxis;
    axisY_->setTitleText(QStringLiteral("MB"));
    axisY_->setLabelFormat(QStringLiteral("%g"));
    axisY_->setTickCount(5);
    ChartSurface::addAxes(*chart, axisX_, axisY_, {series_});
    axisY_->setLabelsFont(hourFont());
    axisX_->setGridLineVisible(false);
    axisX_->setLabelsVisible(false); // written by drawForeground
    axisY_->setTitleFont(Theme::fontCaption());

    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, &HourlyUsageChartView::applyTheme);
    applyTheme();
}

void HourlyUsageChartView::render(const HourlyChartModel &model)
{
    if (model == model_ && download_->count() == static_cast<int>(model.bars.size()))
        return;
    model_ = model;
    QStringList categories;
    QList<qreal> downloads, uploads;
    labels_.clear();
    for (const HourlyBarModel &bar : model.bars) {
        categories << bar.label;
        // "Jun 9 14:00" reads as the hour over the day.
        const qsizetype colon = bar.label.indexOf(QLatin1Char(':'));
        const qsizetype split = colon > 0 ? bar.label.lastIndexOf(QLatin1Char(' '), colon) : -1;
        labels_.push_back(split > 0 ? Label{bar.label.mid(split + 1), bar.label.left(split)} : Label{bar.label, {}});
        downloads << bar.downloadMB;
        uploads << bar.uploadMB;
    }
    download_->remove(0, download_->count());
    upload_->remove(0, upload_->count());
    axisX_->clear();
    axisX_->append(categories);
    download_->append(downloads);
    upload_->append(uploads);
    axisY_->setRange(0, model.yMaximum);
    axisY_->setTitleText(model.axisTitle);
}

QStringList HourlyUsageChartView::categories() const { return axisX_->categories(); }

int HourlyUsageChartView::barCount() const { return download_->count(); }

int HourlyUsageChartView::labelStep() const
{
    const int count = static_cast<int>(labels_.size());
    if (count == 0)
        return 1;
    const double cell = chart()->plotArea().width() / count;
    double widest = 0;
    const QFontMetricsF hours(hourFont()), days(dayFont());
    for (const Label &label : labels_)
        widest = std::max({widest, hours.horizontalAdvance(label.hour), days.horizontalAdvance(label.day)});
    const double needed = widest + 6;
    return cell > 0 ? std::max(1, static_cast<int>(std::ceil(needed / cell))) : count;
}

std::vector<int> HourlyUsageChartView::labelledCategories() const
{
    std::vector<int> shown;
    const int step = labelStep();
    for (int i = static_cast<int>(labels_.size()) - 1; i >= 0; i -= step)
        shown.insert(shown.begin(), i);
    return shown;
}

void HourlyUsageChartView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    if (labels_.empty())
        return;
    painter->save();
    const QRectF plot = chart()->mapToScene(chart()->plotArea()).boundingRect();
    const double cell = plot.width() / static_cast<double>(labels_.size());
    const QFont hours = hourFont(), days = dayFont();
    const QFontMetricsF hm(hours), dm(days);
    for (int i : labelledCategories()) {
        const Label &label = labels_[static_cast<std::size_t>(i)];
        const double centre = plot.left() + cell * (i + 0.5);
        const double width = std::max(cell, hm.horizontalAdvance(label.hour) + dm.horizontalAdvance(label.day)) + 8;
        painter->setFont(hours);
        painter->setPen(Theme::textSecondary());
        painter->drawText(QRectF(centre - width / 2, plot.bottom() + 4, width, hm.height()), Qt::AlignHCenter | Qt::AlignTop,
            label.hour);
        if (!label.day.isEmpty()) {
            painter->setFont(days);
            painter->setPen(Theme::color(ThemeColors::textSecondary(0.8)));
            painter->drawText(QRectF(centre - width / 2, plot.bottom() + 4 + hm.height(), width, dm.height()),
                Qt::AlignHCenter | Qt::AlignTop, label.day);
        }
    }
    painter->restore();
}

void HourlyUsageChartView::applyTheme()
{
    download_->setBrush(barFill(ThemeColors::statusGood()));
    upload_->setBrush(barFill(ThemeColors::accentCoral()));
    ChartSurface::styleAxes({axisX_, axisY_});
    axisY_->setTitleBrush(Theme::textSecondary());
    viewport()->update();
}

} // namespace tesmar
