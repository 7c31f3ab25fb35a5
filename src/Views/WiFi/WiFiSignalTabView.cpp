#include "Views/WiFi/WiFiSignalTabView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Views/Components/Card.h"
#include "Views/Components/Divider.h"
#include "Views/Components/ProgressRing.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/WiFi/SignalHistoryChartView.h"

namespace tesmar {

namespace {

constexpr int metricRows = 6;
constexpr int detailItems = 4;

} // namespace

WiFiSignalTabView::WiFiSignalTabView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wifiSignalTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    // Gauge and readings side by side.
    auto *top = new QHBoxLayout;
    top->setSpacing(32);

    auto *gauge = new Card(24);
    gauge->setObjectName(QStringLiteral("signalGaugeCard"));
    gauge->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QVBoxLayout *g = gauge->contentLayout();
    g->setSpacing(16);
    auto *gaugeTitle = new ThemedLabel(QStringLiteral("Signal Strength"), Theme::fontCaption(), ThemeColors::textSecondary());
    gaugeTitle->setAlignment(Qt::AlignHCenter);
    g->addWidget(gaugeTitle);
    ring_ = new ProgressRing(120, 12, ThemeColors::backgroundSecondary());
    g->addWidget(ring_, 0, Qt::AlignHCenter);
    quality_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
    quality_->setObjectName(QStringLiteral("qualitySentence"));
    quality_->setAlignment(Qt::AlignHCenter);
    quality_->setWordWrap(true);
    g->addWidget(quality_);
    missing_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary(0.8));
    missing_->setObjectName(QStringLiteral("missingReadingsNote"));
    missing_->setAlignment(Qt::AlignHCenter);
    missing_->setWordWrap(true);
    missing_->hide();
    g->addWidget(missing_);
    g->addStretch(1);
    top->addWidget(gauge, 1);

    auto *readings = new Card(24);
    readings->setObjectName(QStringLiteral("signalDetailsCard"));
    readings->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QVBoxLayout *r = readings->contentLayout();
    r->setSpacing(16);
    for (int i = 0; i < metricRows; ++i) {
        if (i > 0)
            r->addWidget(new Divider);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *symbol = new SymbolView(QString(), 14, ThemeColors::primaryPurple());
        symbol->setFixedWidth(24);
        row->addWidget(symbol);
        auto *label = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::textSecondary());
        row->addWidget(label);
        row->addStretch(1);
        auto *value = new ThemedLabel(QString(), Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary());
        row->addWidget(value);
        r->addLayout(row);
        rows_.push_back({symbol, label, value});
    }
    top->addWidget(readings, 1);
    column->addLayout(top);

    // The last minute.
    auto *history = new Card(24);
    history->setObjectName(QStringLiteral("signalHistoryCard"));
    history->contentLayout()->setSpacing(16);
    historyTitle_ = new ThemedLabel(QStringLiteral("Signal History"), Theme::fontHeadline(), ThemeColors::textPrimary());
    history->contentLayout()->addWidget(historyTitle_);
    chart_ = new SignalHistoryChartView;
    history->contentLayout()->addWidget(chart_);
    column->addWidget(history);

    // Who the connection is with.
    auto *details = new Card(24);
    details->setObjectName(QStringLiteral("connectionDetailsCard"));
    details->contentLayout()->setSpacing(16);
    detailsTitle_ = new ThemedLabel(QStringLiteral("Connection Details"), Theme::fontHeadline(), ThemeColors::textPrimary());
    details->contentLayout()->addWidget(detailsTitle_);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    for (int i = 0; i < detailItems; ++i) {
        auto *item = new QVBoxLayout;
        item->setSpacing(4);
        auto *label = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::textSecondary());
        auto *value = new ThemedLabel(QString(), Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary());
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        item->addWidget(label);
        item->addWidget(value);
        grid->addLayout(item, i / 2, i % 2);
        details_.emplace_back(label, value);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    details->contentLayout()->addLayout(grid);
    column->addWidget(details);

    // The arc moves smoothly between the once-a-second readings.
    ringAnimation_ = new QVariantAnimation(this);
    ringAnimation_->setDuration(500);
    ringAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(ringAnimation_, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { ring_->setFraction(value.toDouble()); });
}

void WiFiSignalTabView::render(const SignalTabModel &model)
{
    const SignalGaugeModel &g = model.gauge;
    animateTo(g.fraction);
    ring_->setGradient(ColorGradient{{g.ringColor, g.ringColor}});
    std::vector<ProgressRing::Line> centre{
        {g.percentText, Theme::font(28, QFont::Bold, Theme::Design::rounded), ThemeColors::textPrimary()}};
    if (g.dbmText)
        centre.push_back({*g.dbmText, Theme::fontCaption(), ThemeColors::textSecondary()});
    ring_->setCentreLines(std::move(centre));
    quality_->setText(g.qualityText);
    missing_->setText(g.missingReadingsNote.value_or(QString()));
    missing_->setVisible(g.missingReadingsNote.has_value());

    for (std::size_t i = 0; i < rows_.size() && i < model.rows.size(); ++i) {
        rows_[i].symbol->setSymbol(model.rows[i].icon);
        rows_[i].label->setText(model.rows[i].label);
        rows_[i].value->setText(model.rows[i].value);
    }
    historyTitle_->setText(model.history.title);
    if (model.history != model_.history || chart_->plottedPointCount() == 0)
        chart_->render(model.history);
    detailsTitle_->setText(model.detailsTitle);
    for (std::size_t i = 0; i < details_.size() && i < model.details.size(); ++i) {
        details_[i].first->setText(model.details[i].label);
        details_[i].second->setText(model.details[i].value);
    }
    model_ = model;
}

void WiFiSignalTabView::animateTo(double fraction)
{
    if (fraction == targetFraction_)
        return;
    targetFraction_ = fraction;
    ringAnimation_->stop();
    if (!isVisible()) {
        ring_->setFraction(fraction);
        return;
    }
    ringAnimation_->setStartValue(ring_->fraction());
    ringAnimation_->setEndValue(fraction);
    ringAnimation_->start();
}

QString WiFiSignalTabView::qualityText() const { return quality_->text(); }

QString WiFiSignalTabView::missingReadingsText() const { return missing_->text(); }

bool WiFiSignalTabView::showsMissingReadingsNote() const { return !missing_->isHidden(); }

QString WiFiSignalTabView::rowValue(const QString &label) const
{
    for (const MetricRow &row : rows_)
        if (row.label->text() == label)
            return row.value->text();
    return {};
}

QString WiFiSignalTabView::detailValue(const QString &label) const
{
    for (const auto &[l, v] : details_)
        if (l->text() == label)
            return v->text();
    return {};
}

} // namespace tesmar
