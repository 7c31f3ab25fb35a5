#include "Views/Dashboard/SpeedTestHistoryView.h"

#include <algorithm>
#include <cmath>

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include "State/AppState.h"
#include "Platform/AppPaths.h"
#include "Platform/BackgroundTask.h"
#include "Services/DatabaseService.h"
#include "Views/Components/ChartAxis.h"
#include "Views/Components/FilledPanel.h"
#include "Views/Components/LoadingIndicator.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/ChartSurface.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/CappedScrollArea.h"
#include "Views/Dashboard/ElidedText.h"

namespace tesmar {

namespace {

using Model = SpeedTestHistoryModel;

qint64 msecs(Date date)
{
    // Stored times are finite seconds since 1970; anything else is pinned to the epoch.
    const double ms = secondsSince1970(date) * 1000.0;
    if (!std::isfinite(ms) || std::abs(ms) > 8.0e15)
        return 0;
    return static_cast<qint64>(ms);
}

// Download and upload rates over time: a line with a point per test for each direction, the
// legend above at the trailing edge, the rate axis in megabits.
class SpeedChart : public QChartView {
public:
    // The chart is handed over at construction: a chart view made without one makes a default
    // chart that setChart() would release but never delete.
    SpeedChart() : QChartView(ChartSurface::plainChart(QMargins(0, 0, 4, 0)))
    {
        setObjectName(QStringLiteral("speedChart"));
        ChartSurface::prepareView(*this);
        setAttribute(Qt::WA_TranslucentBackground);

        // The legend is a row of the view's own above the plot, so the plot keeps the height.
        QChart *chart = this->chart();

        axisX_ = new QDateTimeAxis;
        axisX_->setTickCount(5);
        axisY_ = new QValueAxis;
        axisY_->setTitleText(QStringLiteral("Speed (Mbps)"));
        axisY_->setTitleFont(Theme::fontCaption());
        axisY_->setLabelFormat(QStringLiteral("%.0f"));
        for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(axisX_), static_cast<QAbstractAxis *>(axisY_)}) {
            axis->setLineVisible(false);
            axis->setLabelsFont(Theme::fontCaption());
        }
        chart->addAxis(axisX_, Qt::AlignBottom);
        chart->addAxis(axisY_, Qt::AlignLeft);

        for (int i = 0; i < 2; ++i) {
            auto *line = new QLineSeries;
            line->setName(i == 0 ? QStringLiteral("Download") : QStringLiteral("Upload"));
            auto *points = new QScatterSeries;
            points->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            points->setMarkerSize(7);
            points->setBorderColor(Qt::transparent);
            chart->addSeries(line);
            chart->addSeries(points);
            for (QAbstractSeries *series : {static_cast<QAbstractSeries *>(line), static_cast<QAbstractSeries *>(points)}) {
                series->attachAxis(axisX_);
                series->attachAxis(axisY_);
            }
            lines_[i] = line;
            points_[i] = points;
        }
        applyTheme();
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, [this] { applyTheme(); });
    }

    void setSeries(const std::vector<Model::Point> &download, const std::vector<Model::Point> &upload)
    {
        const std::vector<Model::Point> *all[2] = {&download, &upload};
        qint64 first = 0, last = 0;
        double top = 0;
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            QList<QPointF> values;
            for (const Model::Point &p : *all[i]) {
                const qint64 t = msecs(p.time);
                values.append(QPointF(static_cast<double>(t), p.mbps));
                first = any ? std::min(first, t) : t;
                last = any ? std::max(last, t) : t;
                top = std::max(top, p.mbps);
                any = true;
            }
            lines_[i]->replace(values);
            points_[i]->replace(values);
            // A series without values leaves the legend too.
            const bool shown = !values.isEmpty();
            lines_[i]->setVisible(shown);
            points_[i]->setVisible(shown);
        }
        if (!any)
            return;
        // A single moment gets an hour around it so its point sits in the middle.
        if (last - first < 60'000) {
            first -= 1'800'000;
            last += 1'800'000;
        }
        const qint64 margin = (last - first) / 20;
        axisX_->setRange(QDateTime::fromMSecsSinceEpoch(first - margin), QDateTime::fromMSecsSinceEpoch(last + margin));
        const bool severalDays = (last - first) > 2 * 86'400'000LL;
        axisX_->setFormat(severalDays ? QStringLiteral("MMM d") : QStringLiteral("MMM d HH:mm"));
        const std::vector<double> ticks = ChartAxis::niceTicks(top * 1.1, 4);
        axisY_->setRange(0, ticks.back());
        axisY_->setTickCount(static_cast<int>(ticks.size()));
    }

private:
    void applyTheme()
    {
        const QColor colors[2] = {Theme::statusGood(), Theme::primaryPurple()};
        for (int i = 0; i < 2; ++i) {
            QPen pen(colors[i], 2);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            lines_[i]->setPen(pen);
            points_[i]->setColor(colors[i]);
            points_[i]->setBorderColor(colors[i]);
        }
        for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(axisX_), static_cast<QAbstractAxis *>(axisY_)}) {
            axis->setGridLinePen(ChartSurface::gridPen());
            axis->setLabelsColor(Theme::textSecondary());
            axis->setTitleBrush(Theme::textSecondary());
        }
        axisX_->setGridLineVisible(false);
    }

    QDateTimeAxis *axisX_;
    QValueAxis *axisY_;
    QLineSeries *lines_[2];
    QScatterSeries *points_[2];
};

// One statistic on a tint of its colour: symbol and title, then the value.
QWidget *statCard(const Model::StatCard &card)
{
    auto *panel = new FilledPanel(NamedColor{card.color.name, card.color.opacity * 0.1}, 16);
    panel->setObjectName(QStringLiteral("statCard"));
    panel->setProperty("title", card.title);
    panel->setProperty("value", card.value);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(new SymbolView(card.icon, 12, card.color), 0, Qt::AlignVCenter);
    heading->addWidget(new ThemedLabel(card.title, Theme::fontCaption(), ThemeColors::textSecondary()));
    heading->addStretch(1);
    column->addLayout(heading);
    column->addWidget(new ThemedLabel(card.value, Theme::fontHeadline(), ThemeColors::textPrimary()));
    return panel;
}

// One of the newest tests: outcome, when and why it ran, and its rates or why it failed.
QWidget *testRow(const Model::Row &row)
{
    auto *panel = new FilledPanel(ThemeColors::backgroundCard(), 16);
    panel->setObjectName(QStringLiteral("testRow"));
    panel->setProperty("success", row.success);
    auto *line = new QHBoxLayout(panel);
    line->setContentsMargins(12, 8, 14, 8);
    line->setSpacing(16);
    line->addWidget(new SymbolView(row.icon, 15, row.iconColor), 0, Qt::AlignVCenter);
    auto *when = new QVBoxLayout;
    when->setSpacing(2);
    when->addWidget(new ThemedLabel(row.timeText, Theme::fontCaption(), ThemeColors::textPrimary()));
    when->addWidget(new ThemedLabel(row.triggerText, Theme::font(10), ThemeColors::textSecondary()));
    line->addLayout(when);
    if (row.success) {
        line->addStretch(1);
        const struct {
            const QString &value;
            const char *label;
            NamedColor color;
        } rates[] = {{row.downloadText, "Down", ThemeColors::statusGood()}, {row.uploadText, "Up", ThemeColors::primaryPurple()}};
        for (const auto &rate : rates) {
            auto *column = new QVBoxLayout;
            column->setSpacing(2);
            auto *value = new ThemedLabel(rate.value, Theme::withWeight(Theme::fontCaption(), QFont::DemiBold), rate.color);
            value->setAlignment(Qt::AlignRight);
            column->addWidget(value, 0, Qt::AlignRight);
            auto *label = new ThemedLabel(QString::fromLatin1(rate.label), Theme::font(9), ThemeColors::textSecondary());
            label->setAlignment(Qt::AlignRight);
            column->addWidget(label, 0, Qt::AlignRight);
            line->addLayout(column);
        }
    } else {
        // Error texts can be long: one line, cut at the end, whole in the tool tip.
        auto *failure = new ElidedText(row.failureText, Theme::fontCaption(), ThemeColors::statusBad());
        failure->setObjectName(QStringLiteral("failureText"));
        line->addWidget(failure, 1, Qt::AlignVCenter);
    }
    return panel;
}

} // namespace

SpeedTestHistoryView::SpeedTestHistoryView(AppState &state, TimeProviding &clock, QWidget *parent)
    : SpeedTestHistoryView(state.databaseService() ? state.databaseService()->path() : AppPaths::databasePath(), clock, parent)
{
    // A test that completes (from here or elsewhere) joins the history at once, and the store is
    // read again; a cleared history is read again too.
    connect(&state, &AppState::latestSpeedTestChanged, this, [this, &state] {
        if (const auto &result = state.latestSpeedTest())
            presenter_.noteCompleted(*result);
        else
            presenter_.forgetCompleted();
        if (isVisible())
            refresh();
    });
    // Another history in force (a backup put in place, the file deleted and begun anew) or some of
    // it deleted: the list is what the store holds now. Of the tests completed here only the latest
    // is still to be added: the others may have gone with the history they went into.
    connect(&state, &AppState::storedHistoryDeleted, this, [this, &state] {
        presenter_.forgetCompleted();
        if (const auto &result = state.latestSpeedTest())
            presenter_.noteCompleted(*result);
        if (isVisible())
            refresh();
    });
}

SpeedTestHistoryView::SpeedTestHistoryView(QString storePath, TimeProviding &clock, QWidget *parent)
    : QWidget(parent), storePath_(std::move(storePath)), clock_(clock)
{
    setObjectName(QStringLiteral("speedTestHistory"));
    build();
    render();
}

SpeedTestHistoryView::~SpeedTestHistoryView() = default;

void SpeedTestHistoryView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->addWidget(new ThemedLabel(QStringLiteral("Speed Test History"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    header->addStretch(1);
    count_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    count_->setObjectName(QStringLiteral("successfulCount"));
    header->addWidget(count_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Loading
    loading_ = new QWidget;
    loading_->setObjectName(QStringLiteral("historyLoading"));
    auto *loadingRow = new QHBoxLayout(loading_);
    loadingRow->setContentsMargins(32, 32, 32, 32);
    loadingRow->setSpacing(8);
    loadingRow->addStretch(1);
    loadingRow->addWidget(new LoadingIndicator(14, 2), 0, Qt::AlignVCenter);
    loadingRow->addWidget(new ThemedLabel(QStringLiteral("Loading speed test history..."), Theme::fontCaption(), ThemeColors::textSecondary()));
    loadingRow->addStretch(1);
    column->addWidget(loading_);

    // Empty or failed
    message_ = new QWidget;
    message_->setObjectName(QStringLiteral("historyMessage"));
    auto *messageColumn = new QVBoxLayout(message_);
    messageColumn->setContentsMargins(32, 32, 32, 32);
    messageColumn->setSpacing(16);
    messageIcon_ = new SymbolView(QString(), 48, ThemeColors::textSecondary());
    messageColumn->addWidget(messageIcon_, 0, Qt::AlignHCenter);
    messageTitle_ = new ThemedLabel(QString(), Theme::fontHeadline(), ThemeColors::textPrimary());
    messageTitle_->setObjectName(QStringLiteral("messageTitle"));
    messageTitle_->setAlignment(Qt::AlignHCenter);
    messageColumn->addWidget(messageTitle_);
    messageText_ = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
    messageText_->setObjectName(QStringLiteral("messageText"));
    messageText_->setAlignment(Qt::AlignHCenter);
    messageText_->setWordWrap(true);
    messageColumn->addWidget(messageText_);
    retry_ = new SecondaryButton(QStringLiteral("Try Again"));
    retry_->setObjectName(QStringLiteral("retryButton"));
    retry_->setSymbol(QStringLiteral("arrow.clockwise"));
    connect(retry_, &QAbstractButton::clicked, this, &SpeedTestHistoryView::load);
    messageColumn->addWidget(retry_, 0, Qt::AlignHCenter);
    column->addWidget(message_);

    // Chart, statistics and the newest tests
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("historyList"));
    auto *listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(16);

    chartBlock_ = new QWidget;
    auto *chartColumn = new QVBoxLayout(chartBlock_);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->setSpacing(8);
    chartColumn->addWidget(new ThemedLabel(QStringLiteral("Speed Over Time"), Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary()));
    auto *chartPanel = new FilledPanel(ThemeColors::backgroundCard(), 16);
    auto *chartPadding = new QVBoxLayout(chartPanel);
    chartPadding->setContentsMargins(8, 8, 8, 8);
    auto *legend = new QHBoxLayout;
    legend->setContentsMargins(0, 4, 8, 0);
    legend->setSpacing(14);
    legend->addStretch(1);
    const struct {
        const char *name;
        NamedColor color;
    } series[] = {{"Download", ThemeColors::statusGood()}, {"Upload", ThemeColors::primaryPurple()}};
    for (int i = 0; i < 2; ++i) {
        auto *entry = new QWidget;
        entry->setObjectName(QStringLiteral("legend") + QString::fromLatin1(series[i].name));
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *dot = new FilledPanel(series[i].color, 4);
        dot->setFixedSize(8, 8);
        row->addWidget(dot, 0, Qt::AlignVCenter);
        row->addWidget(new ThemedLabel(QString::fromLatin1(series[i].name), Theme::fontCaption(), ThemeColors::textSecondary()));
        legend->addWidget(entry);
        legendEntries_[i] = entry;
    }
    chartPadding->addLayout(legend);
    chart_ = new SpeedChart;
    chart_->setFixedHeight(chartHeight);
    chartPadding->addWidget(chart_);
    chartColumn->addWidget(chartPanel);
    listColumn->addWidget(chartBlock_);

    stats_ = new QWidget;
    stats_->setObjectName(QStringLiteral("statisticsSummary"));
    auto *statsRow = new QHBoxLayout(stats_);
    statsRow->setContentsMargins(0, 0, 0, 0);
    statsRow->setSpacing(16);
    listColumn->addWidget(stats_);

    auto *tests = new QVBoxLayout;
    tests->setSpacing(8);
    listTitle_ = new ThemedLabel(QStringLiteral("Recent Tests"), Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary());
    tests->addWidget(listTitle_);
    rowsScroll_ = new CappedScrollArea(listMaximumHeight);
    rowsHost_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    rowsScroll_->setContent(rowsHost_);
    tests->addWidget(rowsScroll_);
    listColumn->addLayout(tests);
    column->addWidget(list_);
}

void SpeedTestHistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    load();
}

void SpeedTestHistoryView::load()
{
    startLoad(presenter_.beginLoad());
}

void SpeedTestHistoryView::refresh()
{
    startLoad(presenter_.beginRefresh());
}

void SpeedTestHistoryView::startLoad(quint64 ticket)
{
    render();
    TimeProviding *clock = &clock_;
    BackgroundTask::run(
        this, [path = storePath_, clock] { return SpeedTestHistoryPresenter::loadFromStore(path, *clock); },
        [this, ticket](SpeedTestHistoryPresenter::LoadResult result) {
            if (presenter_.finishLoad(ticket, std::move(result)))
                render();
        });
}

void SpeedTestHistoryView::render()
{
    model_ = presenter_.present(clock_.now());
    count_->setText(model_.countText);
    loading_->setVisible(model_.state == Model::State::loading);
    const bool message = model_.state == Model::State::failed || model_.state == Model::State::empty;
    message_->setVisible(message);
    list_->setVisible(model_.state == Model::State::list);

    if (message) {
        messageIcon_->setSymbol(model_.messageIcon);
        messageIcon_->setColor(model_.messageColor);
        messageTitle_->setText(model_.messageTitle);
        messageText_->setText(model_.messageText);
        retry_->setVisible(model_.retryText.has_value());
        retry_->setText(model_.retryText.value_or(QString()));
    }
    if (model_.state != Model::State::list)
        return;

    chartBlock_->setVisible(model_.showsChart);
    static_cast<SpeedChart *>(chart_)->setSeries(model_.downloadSeries, model_.uploadSeries);
    legendEntries_[0]->setVisible(!model_.downloadSeries.empty());
    legendEntries_[1]->setVisible(!model_.uploadSeries.empty());

    auto *statsRow = static_cast<QHBoxLayout *>(stats_->layout());
    while (QLayoutItem *item = statsRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Model::StatCard &card : model_.stats)
        statsRow->addWidget(statCard(card), 1);
    stats_->setVisible(!model_.stats.empty());

    listTitle_->setText(model_.listTitle);
    while (QLayoutItem *item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Model::Row &row : model_.rows)
        rowsLayout_->addWidget(testRow(row));
    rowsScroll_->updateGeometry();
}

int SpeedTestHistoryView::shownStatCards() const
{
    return stats_->isHidden() ? 0 : stats_->layout()->count();
}

int SpeedTestHistoryView::shownRows() const
{
    return rowsLayout_->count();
}

} // namespace tesmar
