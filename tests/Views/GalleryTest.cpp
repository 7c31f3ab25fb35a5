// Renders every shared component in light and dark, at twice the pixel density by default, into
// <build>/gallery/*.png, so the look can be reviewed by eye. Asserts only that rendering works.
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "Views/Components/AnimatedStatusIcon.h"
#include "Views/Components/Divider.h"
#include "Views/Components/InlineMetricView.h"
#include "Views/Components/LatencyStatsView.h"
#include "Views/Components/MetricCardView.h"
#include "Views/Components/NetworkQualityScoreView.h"
#include "Views/Components/SmoothSparklineView.h"
#include "Views/Components/SparklineView.h"
#include "Views/Components/UptimeStatsView.h"
#include "Core/Protocols/MockTimeProvider.h"
#include "support/EventLoopWait.h"
#include "Views/Components/Card.h"
#include "Views/Components/GradientCard.h"
#include "Views/Components/HistoryNoticeView.h"
#include "Views/Components/IconTile.h"
#include "Views/Components/LoadingIndicator.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/StatusBadge.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {
namespace {

class Page : public QWidget {
public:
    Page()
    {
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::backgroundPrimary());
    }
};

QString galleryDir()
{
    const QString dir = QStringLiteral(TESMAR_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    return dir;
}

// Twice the pixel density unless TESMAR_GALLERY_SCALE says otherwise (1 shows plain-screen rendering).
QImage renderScaled(QWidget &widget)
{
    bool ok = false;
    const double scale = std::clamp(qEnvironmentVariable("TESMAR_GALLERY_SCALE").toDouble(&ok), 1.0, 4.0);
    const double ratio = ok ? scale : 2.0;
    widget.adjustSize();
    widget.show();
    widget.ensurePolished();
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

void renderPage(const QString &name, const std::function<void(QVBoxLayout &)> &build, int width = 0, int settleMs = 0)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Theme::setColorSchemeOverride(scheme);
        Page page;
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(20);
        build(*layout);
        if (width > 0)
            page.setFixedWidth(width);
        page.show();
        if (settleMs > 0)
            test::spin(settleMs); // lets animations reach their values
        const QImage image = renderScaled(page);
        EXPECT_FALSE(image.isNull());
        const QString file = QStringLiteral("%1/%2-%3.png")
                                 .arg(galleryDir(), name, scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
    Theme::setColorSchemeOverride(std::nullopt);
}

TEST(Gallery, Foundation)
{
    renderPage(QStringLiteral("foundation"), [](QVBoxLayout &layout) {
        auto *fonts = new Card(24);
        fonts->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Title 24 bold"), Theme::fontTitle(), ThemeColors::textPrimary()));
        fonts->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Headline 18 semibold"), Theme::fontHeadline(), ThemeColors::textPrimary()));
        fonts->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Body 15 regular — the quick brown fox"), Theme::fontBody(), ThemeColors::textPrimary()));
        fonts->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Caption 12 medium, secondary"), Theme::fontCaption(), ThemeColors::textSecondary()));
        fonts->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("Mono 14: 192.168.1.1  42.0 ms"), Theme::fontMono(), ThemeColors::primaryPurple()));
        layout.addWidget(fonts);

        auto *row = new QHBoxLayout;
        row->setSpacing(20);
        auto *soft = new SoftCard;
        soft->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("SoftCard"), Theme::fontHeadline(), ThemeColors::textPrimary()));
        soft->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("primary purple at 5 %"), Theme::fontCaption(), ThemeColors::textSecondary()));
        row->addWidget(soft);
        auto *gradient = new GradientCard(Theme::heroGradientStops());
        gradient->contentLayout()->setContentsMargins(20, 20, 20, 20);
        gradient->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("GradientCard"), Theme::fontHeadline(), ThemeColors::white()));
        gradient->contentLayout()->addWidget(new ThemedLabel(QStringLiteral("hero gradient"), Theme::fontCaption(), ThemeColors::white(0.8)));
        row->addWidget(gradient);
        layout.addLayout(row);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(16);
        auto *primary = new PrimaryButton(QStringLiteral("Run Speed Test"));
        primary->setSymbol(QStringLiteral("speedometer"));
        buttons->addWidget(primary);
        auto *grey = new PrimaryButton(QStringLiteral("Disabled look"));
        grey->setStyleEnabled(false);
        buttons->addWidget(grey);
        buttons->addWidget(new SecondaryButton(QStringLiteral("Export Data")));
        layout.addLayout(buttons);

        auto *icons = new QHBoxLayout;
        icons->setSpacing(10);
        const char *names[] = {"waveform.path", "wifi", "wifi.slash", "globe.badge.chevron.backward", "server.rack",
            "clock.badge.exclamationmark", "arrow.down.circle", "network.badge.shield.half.filled", "speedometer",
            "gearshape", "chart.line.uptrend.xyaxis", "trophy.fill", "stethoscope", "wifi.router"};
        for (const char *n : names)
            icons->addWidget(new IconTile(QString::fromLatin1(n), ThemeColors::primaryPurple()));
        icons->addStretch();
        layout.addLayout(icons);
    });
}

TEST(Gallery, StatusIndicators)
{
    renderPage(QStringLiteral("status"), [](QVBoxLayout &layout) {
        using S = AppState::NetworkStatus;
        auto *card = new Card(24);
        auto *icons = new QHBoxLayout;
        for (const S s : {S::excellent, S::fair, S::poor, S::offline, S::unknown})
            icons->addWidget(new AnimatedStatusIcon(s, 90, true));
        card->contentLayout()->addLayout(icons);
        auto *small = new QHBoxLayout;
        for (const S s : {S::good, S::fair, S::offline, S::unknown})
            small->addWidget(new AnimatedStatusIcon(s, 56, false));
        small->addStretch();
        card->contentLayout()->addLayout(small);
        auto *badges = new QHBoxLayout;
        for (const S s : {S::excellent, S::good, S::fair, S::poor, S::offline, S::unknown})
            badges->addWidget(new StatusBadge(s));
        badges->addWidget(new StatusBadge(S::good, false));
        badges->addStretch();
        card->contentLayout()->addLayout(badges);
        auto *spinners = new QHBoxLayout;
        spinners->addWidget(new LoadingIndicator(24, 2));
        spinners->addWidget(new LoadingIndicator(14, 2));
        spinners->addWidget(new LoadingIndicator(48, 4));
        spinners->addStretch();
        card->contentLayout()->addLayout(spinners);
        layout.addWidget(card);

        auto *notice = new HistoryNoticeView;
        notice->render(HistoryNoticePresenter::present(
            StoreWriter::Status{.ready = true, .open = true, .problem = StoreProblem::diskFull, .waiting = 12}));
        layout.addWidget(notice);
    });
}

TEST(Gallery, MetricsAndSparklines)
{
    renderPage(QStringLiteral("metrics"), [](QVBoxLayout &layout) {
        auto *cards = new QHBoxLayout;
        cards->setSpacing(20);
        cards->addWidget(new MetricCardView(QStringLiteral("Latency"), QStringLiteral("24"), QStringLiteral("ms"),
            QStringLiteral("clock"), ThemeColors::primaryPurple(), MetricTrend::down, {32, 28, 35, 30, 26, 24, 29, 22, 25, 24}));
        cards->addWidget(new MetricCardView(QStringLiteral("Packet Loss"), QStringLiteral("0.5"), QStringLiteral("%"),
            QStringLiteral("arrow.down.circle"), ThemeColors::accentCoral(), MetricTrend::up, {0, 0, 0.5, 0, 1, 0.5, 2, 0.5}));
        cards->addWidget(new MetricCardView(QStringLiteral("Jitter"), QStringLiteral("3.1"), QStringLiteral("ms"),
            QStringLiteral("waveform.path"), ThemeColors::accentOrange(), MetricTrend::neutral, {}));
        layout.addLayout(cards);

        auto *charts = new Card(24);
        auto *smooth = new SmoothSparklineView({40, 42, 38, 55, 61, 48, 45, 70, 52, 47, 44, 50}, ThemeColors::primaryPurple(), 2.5);
        smooth->setFixedHeight(80);
        charts->contentLayout()->addWidget(smooth);
        auto *flat = new SparklineView({5, 5, 5, 5}, ThemeColors::statusGood(), false);
        flat->setFixedHeight(24);
        charts->contentLayout()->addWidget(flat);
        charts->contentLayout()->addWidget(new Divider);
        charts->contentLayout()->addWidget(new InlineMetricView(QStringLiteral("Gateway"), QStringLiteral("192.168.1.1"), QStringLiteral("wifi.router")));
        charts->contentLayout()->addWidget(new InlineMetricView(QStringLiteral("DNS Time"), QStringLiteral("12 ms")));
        charts->contentLayout()->addWidget(new InlineMetricView(QStringLiteral("Network"), QStringLiteral("<b>Cafe</b> Wi-Fi"), QStringLiteral("wifi")));
        layout.addWidget(charts);
    });
}

TEST(Gallery, Statistics)
{
    MockTimeProvider clock(dateFromSecondsSince1970(1'800'000'000.0));
    renderPage(QStringLiteral("statistics"), [&clock](QVBoxLayout &layout) {
        auto *row = new QHBoxLayout;
        row->setSpacing(20);
        DatabaseService::NetworkQualityScore score{86, 92, 100, 71, 58};
        auto *quality = new NetworkQualityScoreView(score);
        quality->setFixedWidth(320);
        row->addWidget(quality, 0, Qt::AlignTop);

        auto *right = new QVBoxLayout;
        right->setSpacing(20);
        DatabaseService::UptimeStats uptime;
        uptime.totalChecks = 43200;
        uptime.connectedChecks = 42981;
        uptime.uptimePercentage = 97.3;
        uptime.currentUptimeSeconds = 8100;
        uptime.longestUptimeSeconds = 93784;
        uptime.firstCheckTime = clock.now() - std::chrono::duration<double>(6 * 86400.0);
        uptime.lastCheckTime = clock.now() - std::chrono::duration<double>(5.0);
        right->addWidget(new UptimeStatsView(uptime, clock));

        DatabaseService::LatencyStats stats{23.46, 8.1, 412.9, 19.9, 61.2, 18.04, 43200};
        std::vector<NetworkMetric> recent;
        for (const double v : {5.0, 8.0, 12.0, 14.0, 18.0, 19.0, 22.0, 24.0, 25.0, 31.0, 33.0, 45.0, 60.0, 72.0, 130.0, 250.0, 19.0, 11.0, 9.0, 17.0}) {
            NetworkMetric metric;
            metric.internetLatencyMs = v;
            recent.push_back(metric);
        }
        right->addWidget(new LatencyStatsView(stats, recent));
        row->addLayout(right, 1);
        layout.addLayout(row);
    }, 900, 1100);
}

TEST(Gallery, EmptyAndPoorStates)
{
    renderPage(QStringLiteral("edge-states"), [](QVBoxLayout &layout) {
        auto *row = new QHBoxLayout;
        row->setSpacing(20);
        auto *quality = new NetworkQualityScoreView(DatabaseService::NetworkQualityScore{41, 30, 0, 64, 100});
        quality->setFixedWidth(300);
        row->addWidget(quality, 0, Qt::AlignTop);
        auto *right = new QVBoxLayout;
        right->setSpacing(20);
        right->addWidget(new UptimeStatsView(DatabaseService::UptimeStats{}));
        // The widest figure the ring holds.
        DatabaseService::UptimeStats perfect;
        perfect.totalChecks = perfect.connectedChecks = 43200;
        perfect.uptimePercentage = 100;
        right->addWidget(new UptimeStatsView(perfect));
        std::vector<NetworkMetric> noLatency(3);
        right->addWidget(new LatencyStatsView(DatabaseService::LatencyStats{0, 0, 0, 0, 0, 0, 1}, noLatency));
        row->addLayout(right, 1);
        layout.addLayout(row);
    }, 860, 1100);
}

} // namespace
} // namespace tesmar
