// Renders every dashboard tab on a week of made-up history (tesmar-make-demo-store), in light and
// dark, into <build>/gallery/dashboard-*.png for review by eye. Asserts only that each screen is
// there and the statistics arrive.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include "State/AppState.h"
#include "Services/DatabaseService.h"
#include "Views/Components/Theme.h"
#include "Views/Dashboard/DashboardView.h"
#include "Views/Dashboard/OverviewTabView.h"
#include "Views/Dashboard/StatusCardView.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"

namespace tesmar {
namespace {

QString galleryDir()
{
    const QString dir = QStringLiteral(TESMAR_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    return dir;
}

QImage render(QWidget &widget, double ratio)
{
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

QString slug(DashboardTab tab) { return text(tab).toLower().remove(QLatin1Char(' ')); }

TEST(DashboardGallery, EveryTabInLightAndDark)
{
    const QString tool = QStringLiteral(TESMAR_BINARY_DIR "/tests/tesmar-make-demo-store");
    if (!QFileInfo::exists(tool))
        GTEST_SKIP() << "tesmar-make-demo-store is not built";
    QProcess maker;
    maker.start(tool, {QStringLiteral("pingTarget=127.0.0.1"), QStringLiteral("httpTarget=http://127.0.0.1:9/"),
                          QStringLiteral("dnsTarget=localhost")});
    ASSERT_TRUE(maker.waitForFinished(120000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();

    test::FakeHealthCheck *healthCheck = nullptr;
    AppState::Dependencies d;
    d.makeNetworkMonitor = [](TimeProviding &) { return std::unique_ptr<NetworkMonitorService>(); };
    d.makeHealthCheck = [&](const AppSettings &s, TimeProviding &c) {
        auto fake = std::make_unique<test::FakeHealthCheck>(s, c);
        healthCheck = fake.get();
        return fake;
    };
    d.makeSpeedTest = [](const AppSettings &, TimeProviding &) { return std::unique_ptr<SpeedTestService>(); };
    d.makeNotifier = [] { return std::make_unique<test::SilentNotifier>(); };
    d.startLoop = false;
    d.firstPruneDelayMs = 600'000;
    AppState state(d);
    state.performHealthCheck();
    ASSERT_NE(healthCheck, nullptr);
    healthCheck->deliver(test::healthySample(systemNow(), [](NetworkMetric &m) {
        m.internetLatencyMs = 23.4;
        m.httpResponseTimeMs = 142;
        m.dnsResolutionTimeMs = 6.8;
        m.ssid = QStringLiteral("Lab Network");
        m.localIP = QStringLiteral("10.231.1.2");
        m.interfaceName = QStringLiteral("wlan0");
    }));

    const double ratio = qEnvironmentVariableIsSet("TESMAR_GALLERY_SCALE") ? qEnvironmentVariable("TESMAR_GALLERY_SCALE").toDouble() : 1.0;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Theme::setColorSchemeOverride(scheme);
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        DashboardView view(state);
        view.resize(950, 750);
        view.show();
        ASSERT_TRUE(test::waitUntil([&] { return view.statistics().uptimeStats.has_value(); }));
        for (DashboardTab tab : allCases<DashboardTab>()) {
            view.selectTab(tab);
            test::spin(900); // rings and sweeps settle
            ASSERT_NE(view.currentScreen(), nullptr);
            EXPECT_TRUE(render(view, ratio).save(galleryDir() + QStringLiteral("/dashboard-%1-%2.png").arg(slug(tab), suffix)));
            // The whole scrolling content, on the window's background.
            QWidget *content = view.currentScreen()->parentWidget();
            QImage full(content->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            full.setDevicePixelRatio(ratio);
            full.fill(Theme::backgroundPrimary());
            content->render(&full, QPoint(), QRegion(), QWidget::DrawChildren);
            EXPECT_TRUE(full.save(galleryDir() + QStringLiteral("/dashboard-%1-full-%2.png").arg(slug(tab), suffix)));
        }
        view.selectTab(DashboardTab::overview);
        auto *overview = qobject_cast<OverviewTabView *>(view.currentScreen());
        ASSERT_NE(overview, nullptr);
        overview->statusCard()->setDetailsShown(true);
        test::spin(300);
        EXPECT_TRUE(render(view, ratio).save(galleryDir() + QStringLiteral("/dashboard-overview-details-%1.png").arg(suffix)));
    }
    Theme::setColorSchemeOverride(std::nullopt);
}

} // namespace
} // namespace tesmar
