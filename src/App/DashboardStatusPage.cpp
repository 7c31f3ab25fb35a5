#include "App/DashboardStatusPage.h"

#include <cmath>
#include <numeric>

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppState.h"
#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/SpeedTestResult.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/NumberFormatters.h"
#include "Views/Components/AnimatedStatusIcon.h"
#include "Views/Components/Card.h"
#include "Views/Components/Divider.h"
#include "Views/Components/GradientCard.h"
#include "Views/Components/IconTile.h"
#include "Views/Components/MetricCardView.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/StatusBadge.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/MenuBar/QuickStatusPresenter.h"

namespace tesmar {

namespace {

constexpr std::size_t chartSamples = 90;
constexpr int eventRows = 3;

// "596" and "ms" from "596 ms"; "0.5" and "%" from "0.5%"; "—" alone stays whole.
std::pair<QString, QString> valueAndUnit(const QString &text)
{
    if (text.endsWith(QLatin1String(" ms")))
        return {text.chopped(3), QStringLiteral("ms")};
    if (text.endsWith(QLatin1Char('%')))
        return {text.chopped(1), QStringLiteral("%")};
    return {text, QString()};
}

} // namespace

std::vector<double> DashboardStatusPage::series(const std::vector<NetworkMetric> &metrics,
    std::optional<double> (*value)(const NetworkMetric &), std::size_t count)
{
    std::vector<double> values;
    for (auto it = metrics.rbegin(); it != metrics.rend() && values.size() < count; ++it) {
        const std::optional<double> v = value(*it);
        if (v && std::isfinite(*v))
            values.push_back(*v);
    }
    std::reverse(values.begin(), values.end());
    return values;
}

MetricTrend DashboardStatusPage::trend(const std::vector<double> &values)
{
    if (values.size() < 4)
        return MetricTrend::neutral;
    const std::size_t half = values.size() / 2;
    const double older = std::accumulate(values.begin(), values.begin() + half, 0.0) / half;
    const double newer = std::accumulate(values.end() - half, values.end(), 0.0) / half;
    if (newer > older * 1.1 && newer - older > 0.05)
        return MetricTrend::up;
    if (newer < older * 0.9 && older - newer > 0.05)
        return MetricTrend::down;
    return MetricTrend::neutral;
}

DashboardStatusPage::DashboardStatusPage(AppState &state, QWidget *parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("dashboardStatusPage"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(32, 20, 32, 24);
    page->setSpacing(18);

    // Heading: title, status badge, speed test.
    auto *heading = new QHBoxLayout;
    heading->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new ThemedLabel(QStringLiteral("Overview"), Theme::fontTitle(), ThemeColors::textPrimary()));
    titles->addWidget(new ThemedLabel(QStringLiteral("Your connection, checked continuously"), Theme::fontBody(),
        ThemeColors::textSecondary()));
    heading->addLayout(titles);
    badge_ = new StatusBadge(state.currentStatus());
    heading->addWidget(badge_, 0, Qt::AlignTop);
    heading->addStretch(1);
    speedTest_ = new PrimaryButton(QStringLiteral("Run Speed Test"));
    speedTest_->setObjectName(QStringLiteral("dashboardSpeedTestButton"));
    speedTest_->setSymbol(QStringLiteral("speedometer"));
    connect(speedTest_, &QPushButton::clicked, &state_, &AppState::runSpeedTest);
    heading->addWidget(speedTest_, 0, Qt::AlignVCenter);
    page->addLayout(heading);

    // Status card on the hero gradient.
    auto *hero = new GradientCard(Theme::heroGradientStops());
    auto *heroRow = new QHBoxLayout;
    heroRow->setContentsMargins(24, 20, 28, 20);
    heroRow->setSpacing(20);
    icon_ = new AnimatedStatusIcon(state.currentStatus(), 72, true);
    heroRow->addWidget(icon_);
    auto *heroTexts = new QVBoxLayout;
    heroTexts->setSpacing(2);
    heroTexts->addStretch(1);
    status_ = new ThemedLabel(QString(), Theme::font(32, QFont::Bold, Theme::Design::rounded), ThemeColors::white());
    status_->setObjectName(QStringLiteral("dashboardStatus"));
    subtitle_ = new ThemedLabel(QString(), Theme::fontBody(), ThemeColors::white(0.85));
    heroTexts->addWidget(status_);
    heroTexts->addWidget(subtitle_);
    heroTexts->addStretch(1);
    heroRow->addLayout(heroTexts, 1);
    auto *speedColumn = new QVBoxLayout;
    speedColumn->setSpacing(2);
    speedColumn->addStretch(1);
    auto *speedTitle = new ThemedLabel(QStringLiteral("LAST SPEED TEST"), Theme::font(11, QFont::DemiBold), ThemeColors::white(0.7));
    speedTitle->setAlignment(Qt::AlignRight);
    speedColumn->addWidget(speedTitle);
    speedSummary_ = new ThemedLabel(QString(), Theme::font(20, QFont::Bold, Theme::Design::rounded), ThemeColors::white());
    speedSummary_->setAlignment(Qt::AlignRight);
    speedColumn->addWidget(speedSummary_);
    speedColumn->addStretch(1);
    heroRow->addLayout(speedColumn);
    hero->contentLayout()->addLayout(heroRow);
    page->addWidget(hero);

    // Figures of the last samples.
    auto *figures = new QHBoxLayout;
    figures->setSpacing(16);
    const std::tuple<const char *, const char *, NamedColor> kinds[] = {
        {"Latency", "clock", ThemeColors::primaryPurple()},
        {"Packet Loss", "arrow.down.circle", ThemeColors::accentCoral()},
        {"HTTP", "globe", ThemeColors::accentOrange()},
        {"Jitter", "waveform.path", ThemeColors::statusGood()},
    };
    for (const auto &[title, symbol, colour] : kinds) {
        auto *card = new MetricCardView(QString::fromLatin1(title), QStringLiteral("\u2014"), QString(),
            QString::fromLatin1(symbol), colour);
        figures->addWidget(card, 1);
        cards_.push_back(card);
    }
    page->addLayout(figures);

    // Newest events.
    auto *eventsCard = new Card(20);
    auto *eventsHead = new QHBoxLayout;
    eventsHead->addWidget(new ThemedLabel(QStringLiteral("Recent Events"), Theme::fontHeadline(), ThemeColors::textPrimary()));
    eventsHead->addStretch(1);
    eventsCard->contentLayout()->addLayout(eventsHead);
    eventsCard->contentLayout()->addSpacing(6);
    events_ = new QWidget;
    auto *eventsLayout = new QVBoxLayout(events_);
    eventsLayout->setContentsMargins(0, 0, 0, 0);
    eventsLayout->setSpacing(0);
    eventsCard->contentLayout()->addWidget(events_);
    page->addWidget(eventsCard);
    page->addStretch(1);

    for (auto signal : {&AppState::currentStatusChanged, &AppState::latestMetricChanged, &AppState::recentMetricsChanged,
             &AppState::recentEventsChanged, &AppState::latestSpeedTestChanged, &AppState::isSpeedTestRunningChanged})
        connect(&state_, signal, this, [this] { scheduleRender(); });
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    render();
}

void DashboardStatusPage::scheduleRender()
{
    if (queued_)
        return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        queued_ = false;
        render();
    });
}

void DashboardStatusPage::render()
{
    const QuickStatusModel model = QuickStatusPresenter::present(
        QuickStatusPresenter::inputFrom(state_), false, SystemTimeProvider::shared().now());
    if (icon_->status() != model.status)
        icon_->setStatus(model.status);
    badge_->setStatus(model.status);
    status_->setText(model.statusText);
    subtitle_->setText(model.statusSubtitle.value_or(QStringLiteral("Checking network...")));

    const auto &speed = state_.latestSpeedTest();
    if (speed && speed->success)
        speedSummary_->setText(QStringLiteral("\u2193 ") + speed->downloadSpeedFormatted() + QStringLiteral("   \u2191 ")
            + speed->uploadSpeedFormatted());
    else
        speedSummary_->setText(speed ? QStringLiteral("Failed") : QStringLiteral("\u2014"));

    const bool running = state_.isSpeedTestRunning();
    speedTest_->setEnabled(!running);
    speedTest_->setStyleEnabled(!running);
    speedTest_->setText(running ? QStringLiteral("Testing...") : QStringLiteral("Run Speed Test"));

    const auto &metrics = state_.recentMetrics();
    const auto &latest = state_.latestMetric() ? state_.latestMetric() : (metrics.empty() ? std::nullopt : std::optional(metrics.back()));
    using Read = std::optional<double> (*)(const NetworkMetric &);
    const Read reads[] = {
        [](const NetworkMetric &m) { return m.internetLatencyMs; },
        [](const NetworkMetric &m) { return std::optional<double>(m.packetLossPercent); },
        [](const NetworkMetric &m) { return m.httpResponseTimeMs; },
        [](const NetworkMetric &m) { return m.jitterMs; },
    };
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        MetricCardModel card = cards_[i]->model();
        const std::vector<double> values = series(metrics, reads[i], chartSamples);
        QString text = QStringLiteral("\u2014");
        if (latest) {
            const std::optional<double> value = reads[i](*latest);
            text = i == 1 ? NumberFormatters::packetLoss(value.value_or(0)) : NumberFormatters::latency(value);
        }
        std::tie(card.value, card.unit) = valueAndUnit(text);
        card.sparklineData = values.size() >= 2 ? values : std::vector<double>{};
        card.trend = trend(values);
        cards_[i]->setModel(card);
    }
    renderEvents();
}

void DashboardStatusPage::renderEvents()
{
    auto *layout = static_cast<QVBoxLayout *>(events_->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto &events = state_.recentEvents();
    const Date now = SystemTimeProvider::shared().now();
    if (events.empty()) {
        auto *none = new ThemedLabel(QStringLiteral("No events \u2014 the connection has been steady."), Theme::fontBody(),
            ThemeColors::textSecondary());
        layout->addWidget(none);
        return;
    }
    for (int i = 0; i < std::min<int>(eventRows, static_cast<int>(events.size())); ++i) {
        const NetworkEvent &event = events[static_cast<std::size_t>(i)];
        if (i > 0)
            layout->addWidget(new Divider);
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(12);
        line->addWidget(new IconTile(icon(event.eventType), color(event.severity)));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(new ThemedLabel(text(event.eventType), Theme::withWeight(Theme::fontBody(), QFont::DemiBold),
            ThemeColors::textPrimary()));
        auto *details = new ThemedLabel(event.details, Theme::fontCaption(), ThemeColors::textSecondary());
        details->setTextFormat(Qt::PlainText);
        texts->addWidget(details);
        line->addLayout(texts, 1);
        auto *when = new QVBoxLayout;
        when->setSpacing(1);
        auto *age = new ThemedLabel(DateFormatters::relativeTime(event.startTime, now), Theme::fontCaption(), ThemeColors::textSecondary());
        age->setAlignment(Qt::AlignRight);
        auto *length = new ThemedLabel(event.durationString(), Theme::withWeight(Theme::fontCaption(), QFont::DemiBold),
            event.isOngoing() ? color(event.severity) : ThemeColors::textPrimary());
        length->setAlignment(Qt::AlignRight);
        when->addWidget(age);
        when->addWidget(length);
        line->addLayout(when);
        layout->addWidget(row);
    }
}

void DashboardStatusPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundPrimary());
}

} // namespace tesmar
