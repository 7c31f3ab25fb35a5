// Renders the event timeline, the export sheet and the speed-test tab in light and dark, on a store
// of made-up history, into <build>/gallery/screen-*.png for review by eye. Asserts only that each
// screen renders.
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include "State/AppState.h"
#include "Services/DatabaseService.h"
#include "Utilities/Uuid.h"
#include "Views/Components/Theme.h"
#include "Views/Dashboard/EventRowView.h"
#include "Views/Dashboard/EventTimelineView.h"
#include "Views/Dashboard/ExportView.h"
#include "Views/Dashboard/SpeedTestHistoryView.h"
#include "Views/Dashboard/SpeedTestTabView.h"
#include "support/AppStateFakes.h"
#include "support/EventLoopWait.h"

namespace tesmar {
namespace {

// The width the dashboard gives a tab's content: the 950 window less the 180 sidebar, its rule
// and 24 on either side.
constexpr int contentWidth = 721;

class Page : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::backgroundPrimary());
    }
};

QString galleryFile(const QString &name, ColorScheme scheme)
{
    const QString dir = QStringLiteral(TESMAR_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    return QStringLiteral("%1/screen-%2-%3.png").arg(dir, name, scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

QImage grab(QWidget &widget)
{
    const double ratio = qEnvironmentVariableIsSet("TESMAR_GALLERY_SCALE") ? qEnvironmentVariable("TESMAR_GALLERY_SCALE").toDouble() : 1.0;
    // Not adjustSize(): it keeps a window within two thirds of the (small, offscreen) screen.
    widget.ensurePolished();
    widget.resize(widget.sizeHint().expandedTo(widget.minimumSize()));
    test::spin(20);
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// Builds the screen on a page with the content area's padding, lets `settle` run, and saves it.
void renderScreen(const QString &name, const std::function<QWidget *()> &make, const std::function<void(QWidget *)> &settle = {})
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Theme::setColorSchemeOverride(scheme);
        Page page;
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(24, 24, 24, 24);
        QWidget *screen = make();
        screen->setFixedWidth(contentWidth);
        layout->addWidget(screen);
        layout->addStretch(1);
        page.show();
        if (settle)
            settle(screen);
        test::spin(30);
        const QImage image = grab(page);
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(galleryFile(name, scheme)));
    }
    Theme::setColorSchemeOverride(std::nullopt);
}

NetworkEvent makeEvent(double ageSeconds, std::optional<double> lasted, EventType type, Severity severity, LikelyCause cause,
    QString details, std::optional<double> trigger = std::nullopt, std::optional<double> threshold = std::nullopt)
{
    NetworkEvent e;
    e.id = newUuid();
    e.startTime = dateFromSecondsSince1970(1'700'000'000.0 - ageSeconds);
    if (lasted)
        e.endTime = e.startTime + std::chrono::duration<double>(*lasted);
    e.eventType = type;
    e.severity = severity;
    e.likelyCause = cause;
    e.details = std::move(details);
    e.triggerValue = trigger;
    e.thresholdValue = threshold;
    return e;
}

SpeedTestResult makeTest(double ageSeconds, bool success, double down, double up, SpeedTestTrigger trigger,
    std::optional<QString> error = std::nullopt)
{
    SpeedTestResult r;
    r.id = newUuid();
    r.timestamp = dateFromSecondsSince1970(1'700'000'000.0 - ageSeconds);
    r.success = success;
    if (success) {
        r.downloadSpeedMbps = down;
        r.uploadSpeedMbps = up;
        r.latencyMs = 14.2 + ageSeconds / 100000.0;
        r.jitterMs = 2.6;
    }
    r.errorMessage = std::move(error);
    r.trigger = trigger;
    r.testDurationSeconds = 12;
    return r;
}

// A state whose store holds a varied history of events and speed tests.
struct Scene {
    test::AppStateFakes fakes;
    std::unique_ptr<AppState> state;

    explicit Scene(bool withHistory = true)
    {
        if (withHistory) {
            DatabaseService store(fakes.dir.file(QStringLiteral("metrics.db")), fakes.clock);
            EXPECT_TRUE(store.initialize());
            using T = EventType;
            using S = Severity;
            using C = LikelyCause;
            const NetworkEvent events[] = {
                makeEvent(40, std::nullopt, T::latencyDip, S::moderate, C::wifiLink, QStringLiteral("Latency 212 ms above threshold 120 ms"), 212, 120),
                makeEvent(1500, 95, T::internetDrop, S::critical, C::isp, QStringLiteral("Internet unreachable while the gateway answered")),
                makeEvent(1700, 12, T::connectionRestored, S::minor, C::unknown, QStringLiteral("Connection restored after 1m 35s")),
                makeEvent(5400, 340, T::packetLossDip, S::severe, C::localNetwork, QStringLiteral("Packet loss 12.0% above threshold 3%"), 12, 3),
                makeEvent(9100, 48, T::dnsDrop, S::moderate, C::dns, QStringLiteral("DNS lookups of example.com failing")),
                makeEvent(15000, 610, T::httpDip, S::minor, C::remoteSite, QStringLiteral("HTTP response 2480 ms above threshold 2000 ms"), 2480, 2000),
                makeEvent(30000, 22, T::wifiDrop, S::severe, C::wifiLink, QStringLiteral("Wi-Fi <b>Home</b> & Guest lost its link")),
                makeEvent(52000, 130, T::latencyDip, S::minor, C::isp, QStringLiteral("Latency 140 ms above threshold 120 ms"), 140, 120),
            };
            for (const auto &e : events)
                EXPECT_TRUE(store.saveEvent(e));
            using G = SpeedTestTrigger;
            const SpeedTestResult tests[] = {
                makeTest(600, true, 412.6, 38.4, G::manual),
                makeTest(7200, false, 0, 0, G::scheduled, QStringLiteral("Download failed: the server closed the connection")),
                makeTest(86400, true, 1248.3, 41.9, G::manual),
                makeTest(2 * 86400, true, 388.1, 35.2, G::degradation),
                makeTest(3 * 86400, true, 455.0, 40.3, G::scheduled),
                makeTest(4 * 86400, true, 301.7, 29.8, G::manual),
                makeTest(5 * 86400, true, 512.9, 44.1, G::scheduled),
            };
            for (const auto &t : tests)
                EXPECT_TRUE(store.saveSpeedTest(t));
        }
        state = std::make_unique<AppState>(fakes.dependencies());
        test::waitForHistory(*state);
    }
};

TEST(ScreensGallery, EventTimeline)
{
    Scene scene;
    renderScreen(QStringLiteral("timeline"), [&] { return new EventTimelineView(*scene.state); },
        [&](QWidget *screen) {
            auto *timeline = static_cast<EventTimelineView *>(screen);
            ASSERT_GE(timeline->rows().size(), 2u);
            timeline->rows()[1]->click();
        });
    renderScreen(QStringLiteral("timeline-filtered"), [&] { return new EventTimelineView(*scene.state); },
        [&](QWidget *screen) {
            auto *timeline = static_cast<EventTimelineView *>(screen);
            timeline->selectFilter(EventTimelineView::EventFilter::critical);
            timeline->rows()[0]->click();
        });
    Scene empty(false);
    renderScreen(QStringLiteral("timeline-empty"), [&] { return new EventTimelineView(*empty.state); });
}

TEST(ScreensGallery, ExportSheet)
{
    Scene scene;
    // Nothing exported; a report (one file); CSV (two files, both listed).
    const std::pair<QString, std::optional<ExportFormat>> states[] = {{QStringLiteral("export"), std::nullopt},
        {QStringLiteral("export-saved"), ExportFormat::report}, {QStringLiteral("export-saved-csv"), ExportFormat::csv}};
    for (const auto &[name, format] : states) {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            Theme::setColorSchemeOverride(scheme);
            ExportView sheet(*scene.state);
            sheet.show();
            if (format) {
                sheet.selectFormat(*format);
                sheet.exportData();
                ASSERT_TRUE(test::waitUntil([&] { return !sheet.presenter().isExporting(); }));
            }
            test::spin(30);
            EXPECT_TRUE(grab(sheet).save(galleryFile(name, scheme)));
        }
    }
    Theme::setColorSchemeOverride(std::nullopt);
}

TEST(ScreensGallery, SpeedTestTab)
{
    Scene scene;
    const auto waitLoaded = [](QWidget *screen) {
        auto *tab = static_cast<SpeedTestTabView *>(screen);
        ASSERT_TRUE(test::waitUntil([tab] { return !tab->historyView()->presenter().isLoading(); }));
    };
    renderScreen(QStringLiteral("speedtest"), [&] { return new SpeedTestTabView(*scene.state, scene.fakes.clock); }, waitLoaded);

    Scene empty(false);
    renderScreen(QStringLiteral("speedtest-empty"), [&] { return new SpeedTestTabView(*empty.state, empty.fakes.clock); }, waitLoaded);

    // A store that cannot be read: the history says so.
    test::ScratchDir dir;
    renderScreen(QStringLiteral("speedtest-history-failed"), [&] { return new SpeedTestHistoryView(dir.path(), scene.fakes.clock); },
        [](QWidget *screen) {
            auto *history = static_cast<SpeedTestHistoryView *>(screen);
            ASSERT_TRUE(test::waitUntil([history] { return !history->presenter().isLoading(); }));
        });
}

} // namespace
} // namespace tesmar
