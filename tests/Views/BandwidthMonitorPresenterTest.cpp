// The Bandwidth screen's presenter, driven through the service with scripted interface counters,
// process readings and stored daily usage, on a fake clock.
#include <gtest/gtest.h>

#include <QDateTime>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/UserDefaults.h"
#include "Views/Bandwidth/BandwidthMonitorPresenter.h"
#include "Views/Components/ThemeColors.h"
#include "support/EventLoopWait.h"
#include "support/PinnedLocaleAndZone.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

using Service = BandwidthMonitorService;
using Counters = std::vector<InterfaceCounters::Counter>;
using Processes = std::vector<SocketDiag::ProcessBytes>;
const QString dash = QStringLiteral("\u2014");

// Local wall-clock time in June 2024 (Monday the 10th).
Date local(int day, int hour, int minute = 0, int second = 0)
{
    return fromQDateTime(QDateTime(QDate(2024, 6, day), QTime(hour, minute, second), Qt::LocalTime));
}

class BandwidthPresenterTest : public testing::Test {
protected:
    std::unique_ptr<Service> make()
    {
        Service::Config config;
        config.readCounters = [this]() -> std::optional<Counters> { return counters; };
        config.measureProcesses = processes;
        config.userDefaultsFile = dir.file(QStringLiteral("Tesmar.conf"));
        return std::make_unique<Service>(config, clock);
    }

    // The counters read `received` and `sent` bytes in all at `when`.
    void sample(Service &service, quint64 received, quint64 sent, Date when)
    {
        counters = Counters{{QStringLiteral("wlan0"), received, sent}};
        clock.set(when);
        service.updateNetworkStats();
    }

    BandwidthMonitorModel present(const Service &service, BandwidthTimeRange range = BandwidthTimeRange::today) const
    {
        return BandwidthMonitorPresenter::present(service, range, clock.now());
    }

    test::ScratchDir dir;
    MockTimeProvider clock{local(10, 10)};
    std::optional<Counters> counters = Counters{};
    std::function<std::optional<Processes>()> processes;
};

TEST_F(BandwidthPresenterTest, RatesAndTotalsAsTheyAreMeasured)
{
    struct Case {
        quint64 bytesPerSecond;
        const char *rate;
        double fraction;
    };
    const Case cases[] = {
        {0, "0 B/s", 0.0},
        {1, "1 B/s", 1e-7},
        {999, "999 B/s", 999e-7},
        {1'000, "1.0 KB/s", 1e-4},
        {1'500'000, "1.5 MB/s", 0.15},
        {2'500'000, "2.5 MB/s", 0.25},
        {10'000'000, "10.0 MB/s", 1.0},
        {2'500'000'000, "2.5 GB/s", 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        auto service = make();
        sample(*service, 5'000, 100, local(10, 10, 0, 0));
        const BandwidthMonitorModel first = present(*service);
        EXPECT_EQ(first.download.rateText, QStringLiteral("0 B/s")) << "one sample is no rate";
        sample(*service, 5'000 + 2 * c.bytesPerSecond, 100 + c.bytesPerSecond, local(10, 10, 0, 2));
        const BandwidthMonitorModel m = present(*service);
        EXPECT_EQ(m.download.rateText, QString::fromLatin1(c.rate));
        EXPECT_EQ(m.header.downloadText, m.download.rateText) << "the header and the card agree";
        EXPECT_DOUBLE_EQ(m.download.barFraction, c.fraction);
        EXPECT_DOUBLE_EQ(m.upload.barFraction, std::min(c.bytesPerSecond / 2e7, 1.0));
    }

    // The totals are the kernel's counters since each interface came up, and say so.
    struct Total {
        quint64 bytes;
        const char *text;
    };
    const Total totals[] = {
        {0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {1'000, "1,000 bytes"}, {1'572'864, "1.5 MB"}};
    for (const Total &t : totals) {
        auto service = make();
        sample(*service, t.bytes, t.bytes, local(10, 10));
        const BandwidthMonitorModel m = present(*service);
        EXPECT_EQ(m.download.totalText, QStringLiteral("Since interfaces came up: ") + QString::fromUtf8(t.text));
        EXPECT_EQ(m.upload.totalText, QStringLiteral("Since interfaces came up: ") + QString::fromUtf8(t.text));
    }
    auto service = make();
    const BandwidthMonitorModel m = present(*service);
    EXPECT_EQ(m.download.symbol, QStringLiteral("arrow.down.circle.fill"));
    EXPECT_EQ(m.download.color, ThemeColors::statusGood());
    EXPECT_EQ(m.upload.symbol, QStringLiteral("arrow.up.circle.fill"));
    EXPECT_EQ(m.upload.color, ThemeColors::accentCoral());
    EXPECT_FALSE(m.notice);
}

TEST_F(BandwidthPresenterTest, WithoutReadableCountersNothingStandsInForTheReadings)
{
    auto service = make();
    sample(*service, 1'000, 1'000, local(10, 10, 0, 0));
    counters.reset();
    testing::internal::CaptureStdout();
    clock.set(local(10, 10, 0, 2));
    service->updateNetworkStats();
    testing::internal::GetCapturedStdout();
    const BandwidthMonitorModel m = present(*service);
    ASSERT_TRUE(m.notice);
    EXPECT_EQ(m.notice->title, QStringLiteral("The interface byte counters cannot be read"));
    EXPECT_EQ(m.download.rateText, dash);
    EXPECT_EQ(m.header.uploadText, dash);
    EXPECT_EQ(m.download.totalText, QStringLiteral("Since interfaces came up: ") + dash);
    EXPECT_EQ(m.download.barFraction, 0.0);

    sample(*service, 3'000, 1'000, local(10, 10, 0, 4));
    EXPECT_FALSE(present(*service).notice);
    EXPECT_EQ(present(*service).download.rateText, QStringLiteral("500 B/s")) << "from the last good sample";
}

TEST_F(BandwidthPresenterTest, HourlyBarsHoldTheBytesOfEachHourAcrossMidnight)
{
    auto service = make();
    EXPECT_TRUE(present(*service).hourly.bars.empty());
    EXPECT_EQ(present(*service).hourly.emptyText, QStringLiteral("Data will appear as you use the network"));

    quint64 received = 10'000'000'000, sent = 1'000'000'000; // long before monitoring began
    const auto moved = [&](Date when, quint64 down, quint64 up) {
        received += down;
        sent += up;
        sample(*service, received, sent, when);
    };
    moved(local(9, 23, 59, 50), 0, 0);
    moved(local(9, 23, 59, 58), 3'000'000, 1'000'000);
    moved(local(10, 0, 0, 2), 500'000, 250'000); // measured after midnight: the new hour
    moved(local(10, 0, 30, 0), 1'500'000, 0);
    const HourlyChartModel h = present(*service).hourly;
    ASSERT_EQ(h.bars.size(), 2u);
    EXPECT_EQ(h.bars[0].label, QStringLiteral("23:00"));
    EXPECT_DOUBLE_EQ(h.bars[0].downloadMB, 3.0);
    EXPECT_DOUBLE_EQ(h.bars[0].uploadMB, 1.0);
    EXPECT_EQ(h.bars[1].label, QStringLiteral("00:00"));
    EXPECT_DOUBLE_EQ(h.bars[1].downloadMB, 2.0);
    EXPECT_DOUBLE_EQ(h.bars[1].uploadMB, 0.25);
    EXPECT_EQ(h.axisTitle, QStringLiteral("MB"));
    EXPECT_GE(h.yMaximum, 4.0) << "the tallest stack fits";
    ASSERT_EQ(h.legend.size(), 2u);
    EXPECT_EQ(h.legend[0].name, QStringLiteral("Download"));
    EXPECT_EQ(h.legend[1].color, ThemeColors::accentCoral());

    // The same hour a day later is a bar of its own, told apart by its day.
    moved(local(10, 23, 10, 0), 4'000'000, 0);
    const HourlyChartModel later = present(*service).hourly;
    ASSERT_EQ(later.bars.size(), 3u);
    EXPECT_EQ(later.bars[0].label, QStringLiteral("Jun 9 23:00"));
    EXPECT_EQ(later.bars[1].label, QStringLiteral("00:00"));
    EXPECT_EQ(later.bars[2].label, QStringLiteral("Jun 10 23:00"));
}

TEST_F(BandwidthPresenterTest, RepeatedHourLabelsAreMadeDistinct)
{
    const auto bucket = [](Date hour) { return Service::HourlyUsage{QUuid::createUuid(), hour, 1, 1}; };
    const std::vector<QString> labels = BandwidthMonitorPresenter::hourLabels(
        {bucket(local(8, 14)), bucket(local(9, 9)), bucket(local(9, 14)), bucket(local(10, 14))});
    EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("Jun 8 14:00"), QStringLiteral("09:00"),
                          QStringLiteral("Jun 9 14:00"), QStringLiteral("Jun 10 14:00")}));

    // The hour that repeats when clocks go back keeps its zone.
    test::PinnedLocaleAndZone berlin("en_US", "Europe/Berlin");
    const Date first = fromQDateTime(QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC)); // 02:30 CEST
    const Date second = addSeconds(first, 3600);                                            // 02:30 CET
    const std::vector<QString> twice = BandwidthMonitorPresenter::hourLabels(
        {bucket(Service::startOfHour(first)), bucket(Service::startOfHour(second))});
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_NE(twice[0], twice[1]);
    EXPECT_TRUE(twice[0].startsWith(QStringLiteral("Oct 27 02:00"))) << twice[0].toStdString();
}

TEST_F(BandwidthPresenterTest, TheTenBusiestProcessesLargestTotalFirst)
{
    std::vector<Service::AppBandwidthUsage> apps;
    const auto app = [&](const char *name, qint64 down, qint64 up) {
        apps.push_back({QUuid::createUuid(), QString::fromLatin1(name), QString::fromLatin1(name), down, up, Date{},
            QStringLiteral("app.fill")});
    };
    app("quiet", 0, 0);
    app("tie-a", 500, 500);
    app("uploader", 10, 9'000); // ranks by its total, not its download
    app("tie-b", 1'000, 0);
    for (int i = 0; i < 7; ++i)
        app(qPrintable(QStringLiteral("p%1").arg(i)), 2'000 + i, 0);
    app("silent", 0, 0);
    const AppActivityModel m = BandwidthMonitorPresenter::appActivity(apps, true);
    EXPECT_EQ(m.countText, QStringLiteral("12 processes"));
    ASSERT_EQ(m.rows.size(), 10u);
    const char *order[] = {"uploader", "p6", "p5", "p4", "p3", "p2", "p1", "p0", "tie-a", "tie-b"};
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(m.rows[i].name, QString::fromLatin1(order[i])) << i;
    EXPECT_EQ(m.rows[0].downloadText, QStringLiteral("10 bytes"));
    EXPECT_EQ(m.rows[0].uploadText, QStringLiteral("9 KB"));
    EXPECT_EQ(m.rows[0].totalText, QStringLiteral("9 KB"));
    EXPECT_TRUE(m.note.contains(QStringLiteral("TCP")));

    // Equal totals, zero included, keep the service's order.
    const AppActivityModel zeros = BandwidthMonitorPresenter::appActivity({apps[0], apps[11]}, true);
    EXPECT_EQ(zeros.rows[0].name, QStringLiteral("quiet"));
    EXPECT_EQ(zeros.rows[1].name, QStringLiteral("silent"));

    const AppActivityModel one = BandwidthMonitorPresenter::appActivity({apps[1]}, true);
    EXPECT_EQ(one.countText, QStringLiteral("1 process"));
    const AppActivityModel none = BandwidthMonitorPresenter::appActivity({}, std::nullopt);
    EXPECT_EQ(none.countText, QStringLiteral("0 processes"));
    EXPECT_EQ(none.emptyText, QStringLiteral("No processes have used the network yet"));
    const AppActivityModel unavailable = BandwidthMonitorPresenter::appActivity({}, false);
    EXPECT_TRUE(unavailable.note.contains(QStringLiteral("sock_diag")));
}

TEST_F(BandwidthPresenterTest, ProcessRowsComeFromTheMeasuredProcesses)
{
    int calls = 0;
    processes = [&calls]() -> std::optional<Processes> {
        if (calls++ == 0)
            return Processes{};
        return Processes{{QStringLiteral("firefox"), 3'000, 1'000}, {QStringLiteral("curl"), 500, 0}};
    };
    auto service = make();
    sample(*service, 0, 0, local(10, 10, 0, 0));
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1 && service->processTrafficAvailable().has_value(); }));
    sample(*service, 0, 0, local(10, 10, 0, 2));
    ASSERT_TRUE(test::waitUntil([&] { return !service->appUsage().empty(); }));
    const AppActivityModel m = present(*service).apps;
    ASSERT_EQ(m.rows.size(), 2u);
    EXPECT_EQ(m.rows[0].name, QStringLiteral("firefox"));
    EXPECT_EQ(m.rows[0].totalText, QStringLiteral("4 KB"));
    EXPECT_EQ(m.rows[1].name, QStringLiteral("curl"));
}

TEST_F(BandwidthPresenterTest, TheTimeRangeSumsTheStoredDays)
{
    test::PinnedLocaleAndZone britain("en_GB", "UTC"); // weeks start on Monday
    const qint64 mb = 1'048'576;
    std::vector<Service::DailyUsage> days;
    const auto day = [&](int month, int dayOfMonth, qint64 down, qint64 up) {
        days.push_back({QUuid::createUuid(), Service::startOfDay(fromQDateTime(QDateTime(QDate(2024, month, dayOfMonth),
                                                  QTime(12, 0), Qt::LocalTime))),
            down * mb, up * mb});
    };
    day(5, 31, 1'000, 1'000); // last month
    day(6, 2, 100, 10);       // Sunday: this month, an earlier week
    day(6, 9, 300, 30);       // Sunday: last week where weeks start on Monday
    day(6, 10, 200, 20);      // Monday: this week
    day(6, 13, 400, 40);      // Thursday: today
    UserDefaults(dir.file(QStringLiteral("Tesmar.conf"))).setData(Service::dailyUsageKey, Service::encodeDailyUsage(days));
    auto service = make();
    clock.set(local(13, 18));

    struct Case {
        BandwidthTimeRange range;
        const char *down, *up, *total;
    };
    const Case cases[] = {
        {BandwidthTimeRange::today, "400 MB", "40 MB", "440 MB"},
        {BandwidthTimeRange::week, "600 MB", "60 MB", "660 MB"},
        {BandwidthTimeRange::month, "1000 MB", "100 MB", "1.07 GB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(text(c.range).toStdString());
        const UsageSummaryModel u = present(*service, c.range).usage;
        EXPECT_EQ(u.title, QStringLiteral("Data Usage"));
        EXPECT_EQ(u.rangeLabels, (QStringList{QStringLiteral("Today"), QStringLiteral("This Week"), QStringLiteral("This Month")}));
        EXPECT_EQ(u.rangeLabels[u.selectedRange], text(c.range));
        EXPECT_EQ(u.stats[0].title, QStringLiteral("Total Downloaded"));
        EXPECT_EQ(u.stats[0].value, QString::fromLatin1(c.down));
        EXPECT_EQ(u.stats[1].value, QString::fromLatin1(c.up));
        EXPECT_EQ(u.stats[2].title, QStringLiteral("Total Data"));
        EXPECT_EQ(u.stats[2].value, QString::fromLatin1(c.total));
    }
    // A locale whose weeks start on Sunday counts the 9th into this week.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(BandwidthMonitorPresenter::rangeStart(BandwidthTimeRange::week, clock.now()), QDate(2024, 6, 9));
    EXPECT_EQ(present(*service, BandwidthTimeRange::week).usage.stats[0].value, QStringLiteral("900 MB"));
}

} // namespace
} // namespace tesmar
