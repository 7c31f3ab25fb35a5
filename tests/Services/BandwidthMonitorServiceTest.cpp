// The bandwidth monitor on scripted counters and a fake clock: rates from per-interface deltas
// that rebase, hourly and daily buckets of the bytes moved, process rows, the stored daily list.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <condition_variable>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "Core/Protocols/MockTimeProvider.h"
#include "Platform/UserDefaults.h"
#include "Services/BandwidthMonitorService.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

using Service = BandwidthMonitorService;
using Counter = InterfaceCounters::Counter;
using Counters = std::vector<Counter>;
using Processes = std::vector<SocketDiag::ProcessBytes>;

// A moment of local wall-clock time on 10 June 2024 (no daylight-saving change near it anywhere).
Date local(int day, int hour, int minute = 0, int second = 0)
{
    return fromQDateTime(QDateTime(QDate(2024, 6, day), QTime(hour, minute, second), Qt::LocalTime));
}

// How often a signal was emitted.
class SignalCount {
public:
    template <typename Signal> SignalCount(Service *service, Signal signal)
    {
        QObject::connect(service, signal, &context_, [this] { ++count_; });
    }
    int count() const { return count_; }

private:
    QObject context_;
    int count_ = 0;
};

Counter eth(quint64 received, quint64 sent = 0) { return Counter{QStringLiteral("eth0"), received, sent}; }
Counter wlan(quint64 received, quint64 sent = 0) { return Counter{QStringLiteral("wlan0"), received, sent}; }

class BandwidthMonitorServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<Service> make()
    {
        Service::Config config;
        config.readCounters = [this]() -> std::optional<Counters> {
            ++reads;
            return counters;
        };
        config.measureProcesses = measureProcesses;
        config.userDefaultsFile = defaultsFile();
        return std::make_unique<Service>(config, clock);
    }

    // Sets the counters, moves the clock to `when` and takes a sample.
    void sample(Service &service, Counters next, Date when)
    {
        counters = std::move(next);
        clock.set(when);
        service.updateNetworkStats();
    }
    // A sample whose counters cannot be read.
    void sample(Service &service, std::nullopt_t, Date when)
    {
        counters.reset();
        clock.set(when);
        service.updateNetworkStats();
    }

    QString defaultsFile() const { return dir.file(QStringLiteral("Tesmar.conf")); }
    UserDefaults defaults() const { return UserDefaults(defaultsFile()); }

    test::ScratchDir dir;
    MockTimeProvider clock{local(10, 10, 0, 0)};
    std::optional<Counters> counters = Counters{};
    int reads = 0;
    std::function<std::optional<Processes>()> measureProcesses;
};

// --- Samples, rates and totals ---------------------------------------------------------------

TEST_F(BandwidthMonitorServiceTest, FirstSamplePublishesTotalsAndABucketButNoRates)
{
    auto service = make();
    SignalCount rateSpy(service.get(), &Service::currentDownloadRateChanged);
    SignalCount totalSpy(service.get(), &Service::totalDownloadChanged);
    SignalCount hourlySpy(service.get(), &Service::hourlyUsageChanged);

    sample(*service, {eth(1000, 300), wlan(2000, 200)}, local(10, 10, 15));

    EXPECT_EQ(service->totalDownload(), 3000);
    EXPECT_EQ(service->totalUpload(), 500);
    EXPECT_EQ(service->currentDownloadRate(), 0.0);
    EXPECT_EQ(service->currentUploadRate(), 0.0);
    EXPECT_EQ(service->formattedDownloadRate(), QStringLiteral("0 B/s"));
    ASSERT_EQ(service->hourlyUsage().size(), 1u);
    EXPECT_EQ(service->hourlyUsage()[0].hour, local(10, 10));
    EXPECT_EQ(service->hourlyUsage()[0].downloadBytes, 0);
    EXPECT_EQ(service->hourlyUsage()[0].formattedHour(), QStringLiteral("10:00"));
    EXPECT_TRUE(service->dailyUsage().empty());
    EXPECT_EQ(rateSpy.count(), 0);
    EXPECT_EQ(totalSpy.count(), 1);
    EXPECT_EQ(hourlySpy.count(), 1);
    EXPECT_EQ(service->lastUpdateTime(), local(10, 10, 15));
}

TEST_F(BandwidthMonitorServiceTest, RatesAreBytesSinceThePreviousSampleOverItsSeconds)
{
    auto service = make();
    sample(*service, {eth(1'000'000, 10'000)}, local(10, 10, 0, 0));
    sample(*service, {eth(3'000'000, 13'000)}, local(10, 10, 0, 2));
    EXPECT_DOUBLE_EQ(service->currentDownloadRate(), 1'000'000.0);
    EXPECT_DOUBLE_EQ(service->currentUploadRate(), 1'500.0);
    EXPECT_EQ(service->formattedDownloadRate(), QStringLiteral("1.0 MB/s"));
    EXPECT_EQ(service->formattedUploadRate(), QStringLiteral("1.5 KB/s"));
    EXPECT_EQ(service->totalDownload(), 3'000'000);
    EXPECT_EQ(service->formattedTotalDownload(), QStringLiteral("2.9 MB"));

    // A sample at the same instant (or a clock set back) keeps the rates.
    sample(*service, {eth(3'500'000, 13'000)}, local(10, 10, 0, 2));
    EXPECT_DOUBLE_EQ(service->currentDownloadRate(), 1'000'000.0);
}

TEST_F(BandwidthMonitorServiceTest, CountersThatFallOrInterfacesThatComeAndGoRebase)
{
    struct Step {
        Counters counters;
        double expectedDownloadRate; // after this step, 2 s after the previous one
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a counter reset by a driver reload",
            {{{eth(5'000'000'000ULL)}, 0}, {{eth(1'000)}, 0}, {{eth(3'000)}, 1'000}}},
        {"a 32-bit counter that wraps",
            {{{eth(4'294'967'000ULL)}, 0}, {{eth(200)}, 0}, {{eth(2'200)}, 1'000}}},
        {"an interface that goes away and comes back reset",
            {{{eth(1'000), wlan(10'000)}, 0}, {{eth(3'000)}, 1'000}, {{eth(5'000), wlan(50)}, 1'000},
                {{eth(5'000), wlan(4'050)}, 2'000}}},
        {"an interface seen for the first time counts from then on",
            {{{eth(1'000)}, 0}, {{eth(1'000), wlan(9'000'000'000ULL)}, 0}, {{eth(1'000), wlan(9'000'002'000ULL)}, 1'000}}},
        {"one interface falls while another moves",
            {{{eth(10'000), wlan(10'000)}, 0}, {{eth(12'000), wlan(5)}, 1'000}}},
        {"beyond 2^32 in one step",
            {{{eth(1'000)}, 0}, {{eth(10'000'001'000ULL)}, 5'000'000'000.0}}},
    };
    for (const Case &c : cases) {
        auto service = make();
        Date when = local(10, 10);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            sample(*service, c.steps[i].counters, when);
            EXPECT_DOUBLE_EQ(service->currentDownloadRate(), c.steps[i].expectedDownloadRate) << c.what << ", step " << i;
            EXPECT_GE(service->currentDownloadRate(), 0.0) << c.what;
            when = addSeconds(when, 2);
        }
    }
}

TEST_F(BandwidthMonitorServiceTest, AnUnreadableSampleIsSkippedAndTheNextMeasuresFromTheLastGoodOne)
{
    auto service = make();
    sample(*service, {eth(1'000)}, local(10, 10, 0, 0));
    SignalCount totalSpy(service.get(), &Service::totalDownloadChanged);
    sample(*service, std::nullopt, local(10, 10, 0, 2));
    sample(*service, std::nullopt, local(10, 10, 0, 4));
    EXPECT_EQ(totalSpy.count(), 0);
    EXPECT_EQ(service->totalDownload(), 1'000);
    sample(*service, {eth(7'000)}, local(10, 10, 0, 6));
    EXPECT_DOUBLE_EQ(service->currentDownloadRate(), 1'000.0); // 6000 bytes over 6 s
    EXPECT_EQ(service->hourlyUsage().back().downloadBytes, 6'000);
}

TEST_F(BandwidthMonitorServiceTest, UnreadableCountersAndProcessesAreSaidOnceEach)
{
    measureProcesses = [] { return std::optional<Processes>(); };
    auto service = make();
    EXPECT_TRUE(service->countersAvailable());
    EXPECT_FALSE(service->processTrafficAvailable()) << "unknown before the first attempt";
    SignalCount countersSpy(service.get(), &Service::countersAvailableChanged);
    SignalCount processesSpy(service.get(), &Service::processTrafficAvailableChanged);
    testing::internal::CaptureStdout();
    sample(*service, std::nullopt, local(10, 10, 0, 0));
    sample(*service, std::nullopt, local(10, 10, 0, 2));
    ASSERT_TRUE(test::waitUntil([&] { return service->processTrafficAvailable().has_value(); }));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(service->countersAvailable());
    EXPECT_EQ(service->processTrafficAvailable(), false);
    EXPECT_EQ(countersSpy.count(), 1);
    EXPECT_EQ(QString::fromStdString(output).count(QStringLiteral("[BandwidthMonitor] Cannot read the interface counters")), 1);
    sample(*service, {eth(1)}, local(10, 10, 0, 4));
    EXPECT_TRUE(service->countersAvailable());
    EXPECT_EQ(countersSpy.count(), 2);
}

// --- Hours and days ----------------------------------------------------------------------------

TEST_F(BandwidthMonitorServiceTest, BucketsHoldTheBytesOfTheirHourMeasuredAtTheSample)
{
    auto service = make();
    sample(*service, {eth(1'000'000, 500)}, local(10, 10, 59, 58));
    // This interval spans 11:00; its bytes belong to the hour in which they were measured.
    sample(*service, {eth(1'001'000, 600)}, local(10, 11, 0, 0));
    sample(*service, {eth(1'001'500, 600)}, local(10, 11, 30, 0));
    sample(*service, {eth(1'003'500, 650)}, local(10, 11, 59, 59));

    const auto &buckets = service->hourlyUsage();
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].hour, local(10, 10));
    EXPECT_EQ(buckets[0].downloadBytes, 0);
    EXPECT_EQ(buckets[1].hour, local(10, 11));
    EXPECT_EQ(buckets[1].downloadBytes, 3'500);
    EXPECT_EQ(buckets[1].uploadBytes, 150);
    EXPECT_EQ(buckets[1].formattedHour(), QStringLiteral("11:00"));
    const QUuid id = buckets[1].id;
    sample(*service, {eth(1'004'000, 650)}, local(10, 11, 59, 59));
    EXPECT_EQ(service->hourlyUsage()[1].id, id);
}

TEST_F(BandwidthMonitorServiceTest, TwentyFourHoursAreKeptOldestFirst)
{
    auto service = make();
    quint64 received = 0;
    for (int h = 0; h < 26; ++h) {
        // 1000 bytes in the first hour, 2000 in the second, ...
        received += 1000 * quint64(h);
        sample(*service, {eth(received)}, addSeconds(local(9, 0), 3600.0 * h + 1800));
    }
    const auto &buckets = service->hourlyUsage();
    ASSERT_EQ(buckets.size(), 24u);
    EXPECT_EQ(buckets.front().hour, local(9, 2));
    EXPECT_EQ(buckets.back().hour, local(10, 1));
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        EXPECT_EQ(buckets[i].downloadBytes, qint64(1000 * (i + 2))) << i; // that hour's bytes, not a running sum
        if (i > 0) {
            EXPECT_LT(buckets[i - 1].hour, buckets[i].hour);
        }
    }

    // A clock set back to an hour not in the list keeps the order.
    sample(*service, {eth(received + 10)}, local(9, 3, 10));
    sample(*service, {eth(received + 20)}, local(9, 23, 59, 59));
    ASSERT_EQ(service->hourlyUsage().size(), 24u);
    for (std::size_t i = 1; i < service->hourlyUsage().size(); ++i) {
        EXPECT_LT(service->hourlyUsage()[i - 1].hour, service->hourlyUsage()[i].hour);
    }
}

TEST_F(BandwidthMonitorServiceTest, DaysCollectTheirBytesAndAreSaved)
{
    auto service = make();
    sample(*service, {eth(1'000, 100)}, local(10, 23, 59, 0));
    sample(*service, {eth(5'000, 300)}, local(10, 23, 59, 30));
    sample(*service, {eth(6'000, 400)}, local(11, 0, 0, 10)); // spans midnight: measured on the 11th
    sample(*service, {eth(9'000, 400)}, local(11, 8, 0, 0));

    ASSERT_EQ(service->dailyUsage().size(), 2u);
    EXPECT_EQ(service->dailyUsage()[0].date, local(10, 0));
    EXPECT_EQ(service->dailyUsage()[0].downloadBytes, 4'000);
    EXPECT_EQ(service->dailyUsage()[0].uploadBytes, 200);
    EXPECT_EQ(service->dailyUsage()[1].date, local(11, 0));
    EXPECT_EQ(service->dailyUsage()[1].downloadBytes, 4'000);
    EXPECT_EQ(service->dailyUsage()[1].uploadBytes, 100);

    service->stop();
    const QJsonArray stored = QJsonDocument::fromJson(*defaults().data(Service::dailyUsageKey)).array();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("date")).toDouble(), secondsSince1970(local(10, 0)));
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("dl")).toDouble(), 4'000.0);
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("ul")).toDouble(), 200.0);
    EXPECT_EQ(stored[0].toObject().size(), 3);

    // A new service (the screen shown again) goes on from the stored days.
    auto again = make();
    ASSERT_EQ(again->dailyUsage().size(), 2u);
    EXPECT_EQ(again->dailyUsage()[1].downloadBytes, 4'000);
    sample(*again, {eth(9'000, 400)}, local(11, 9, 0, 0));
    sample(*again, {eth(9'500, 400)}, local(11, 9, 0, 2));
    EXPECT_EQ(again->dailyUsage()[1].downloadBytes, 4'500);
}

// "Clear All Data" removes the stored days while a Bandwidth screen is open: stopping it (leaving
// the tab) must not write the old days back.
TEST_F(BandwidthMonitorServiceTest, DaysRemovedFromTheSettingsFileAreDroppedAndNotWrittenBack)
{
    auto service = make();
    sample(*service, {eth(1'000, 100)}, local(10, 23, 59, 0));
    sample(*service, {eth(5'000, 300)}, local(10, 23, 59, 30));
    service->save();
    ASSERT_EQ(service->dailyUsage().size(), 1u);
    SignalCount changes(service.get(), &Service::dailyUsageChanged);

    defaults().remove(Service::dailyUsageKey);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(service->dailyUsage().empty());
    service->stop();
    EXPECT_EQ(defaults().data(Service::dailyUsageKey), QByteArray("[]"));
}

// --- The stored daily list -----------------------------------------------------------------------

TEST_F(BandwidthMonitorServiceTest, AStoredListIsPublishedAtCreationAndWrittenBackUnchanged)
{
    const QByteArray stored = R"([{"date":1718000000.5,"dl":1234,"ul":5678},{"date":1718086400,"dl":9007199254740992,"ul":0}])";
    ASSERT_TRUE(defaults().setData(Service::dailyUsageKey, stored));
    auto service = make();
    ASSERT_EQ(service->dailyUsage().size(), 2u);
    EXPECT_EQ(service->dailyUsage()[0].date, dateFromSecondsSince1970(1718000000.5));
    EXPECT_EQ(service->dailyUsage()[0].downloadBytes, 1234);
    EXPECT_EQ(service->dailyUsage()[1].downloadBytes, 9007199254740992);
    EXPECT_NE(service->dailyUsage()[0].id, service->dailyUsage()[1].id);
    service->stop();
    EXPECT_EQ(QJsonDocument::fromJson(*defaults().data(Service::dailyUsageKey)), QJsonDocument::fromJson(stored));
}

TEST_F(BandwidthMonitorServiceTest, WithNothingStoredTheFirstStopStoresAnEmptyList)
{
    auto service = make();
    EXPECT_TRUE(service->dailyUsage().empty());
    service->stop();
    EXPECT_EQ(defaults().data(Service::dailyUsageKey), QByteArray("[]"));
}

TEST_F(BandwidthMonitorServiceTest, CorruptStoredUsageLosesNothingGood)
{
    struct Case {
        QVariant stored;
        int goodRecords;
        const char *what;
    };
    const Case cases[] = {
        {QByteArray("{{{ not json"), 0, "not JSON"},
        {QByteArray(R"({"date":1,"dl":2,"ul":3})"), 0, "an object, not a list"},
        {QByteArray(""), 0, "empty"},
        {QStringLiteral("a text, not data"), 0, "a value of another type"},
        {QByteArray(R"([{"date":1700000000,"dl":10,"ul":20},
                        {"date":1700000001,"dl":10},
                        {"date":1700000002,"dl":"10","ul":20},
                        {"date":"yesterday","dl":10,"ul":20},
                        {"date":1700000003,"dl":-5,"ul":20},
                        {"date":1700000004,"dl":1e300,"ul":20},
                        {"date":1700000005,"dl":9223372036854775808,"ul":20},
                        [1,2,3], 42, null,
                        {"date":1700086400,"dl":30.75,"ul":40}])"),
            2, "good records among bad ones"},
    };
    for (const Case &c : cases) {
        test::ScratchDir scratch;
        const QString file = scratch.file(QStringLiteral("Tesmar.conf"));
        UserDefaults store(file);
        ASSERT_TRUE(store.setData(QStringLiteral("AppSettings"), QByteArray(R"({"healthCheckInterval":5})")));
        ASSERT_TRUE(store.setData(QStringLiteral("ConnectionHistory"), QByteArray("[1,2]")));
        if (c.stored.typeId() == QMetaType::QByteArray) {
            ASSERT_TRUE(store.setData(Service::dailyUsageKey, c.stored.toByteArray()));
        } else {
            // As QSettings writes a text.
            QFile conf(file);
            ASSERT_TRUE(conf.open(QIODevice::Append));
            conf.write((Service::dailyUsageKey + QStringLiteral("=\"") + c.stored.toString() + QStringLiteral("\"\n")).toUtf8());
        }

        Service::Config config;
        config.readCounters = [this] { return counters; };
        config.userDefaultsFile = file;
        auto service = std::make_unique<Service>(config, clock);
        ASSERT_EQ(service->dailyUsage().size(), std::size_t(c.goodRecords)) << c.what;
        if (c.goodRecords == 2) {
            EXPECT_EQ(service->dailyUsage()[0].downloadBytes, 10);
            EXPECT_EQ(service->dailyUsage()[1].downloadBytes, 30); // the fraction dropped
            EXPECT_EQ(service->dailyUsage()[1].uploadBytes, 40);
        }
        sample(*service, {eth(100)}, local(10, 12, 0, 0));
        sample(*service, {eth(300)}, local(10, 12, 0, 2));
        service->stop();

        const auto saved = Service::decodeDailyUsage(*store.data(Service::dailyUsageKey));
        EXPECT_TRUE(saved.readable) << c.what;
        EXPECT_EQ(saved.skipped, 0) << c.what;
        EXPECT_EQ(saved.records.size(), std::size_t(c.goodRecords + 1)) << c.what;
        EXPECT_EQ(saved.records.back().downloadBytes, 200) << c.what;
        EXPECT_EQ(store.data(QStringLiteral("AppSettings")), QByteArray(R"({"healthCheckInterval":5})")) << c.what;
        EXPECT_EQ(store.data(QStringLiteral("ConnectionHistory")), QByteArray("[1,2]")) << c.what;
    }
}

TEST_F(BandwidthMonitorServiceTest, UnsavedDaysAreSavedWhenTheServiceGoesAndWhenTheApplicationQuits)
{
    {
        auto service = make();
        sample(*service, {eth(100)}, local(10, 12, 0, 0));
        sample(*service, {eth(400)}, local(10, 12, 0, 2));
        // Destroyed without stop(): a screen torn down with the window.
    }
    auto stored = Service::decodeDailyUsage(*defaults().data(Service::dailyUsageKey));
    ASSERT_EQ(stored.records.size(), 1u);
    EXPECT_EQ(stored.records[0].downloadBytes, 300);

    auto service = make();
    sample(*service, {eth(400)}, local(10, 12, 0, 4));
    sample(*service, {eth(1'400)}, local(10, 12, 0, 6));
    // The application quits with the screen still shown.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    stored = Service::decodeDailyUsage(*defaults().data(Service::dailyUsageKey));
    ASSERT_EQ(stored.records.size(), 1u);
    EXPECT_EQ(stored.records[0].downloadBytes, 1'300);
}

// --- Timer -----------------------------------------------------------------------------------------

TEST_F(BandwidthMonitorServiceTest, StartSamplesAtOnceThenOnItsTimerAndStopEndsIt)
{
    counters = Counters{eth(1)};
    auto service = make();
    EXPECT_FALSE(service->isRunning());
    service->start(0.1);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(service->isRunning());
    EXPECT_EQ(service->intervalMs(), 100);
    EXPECT_TRUE(test::waitUntil([&] { return reads >= 3; }));
    service->stop();
    EXPECT_FALSE(service->isRunning());
    const int afterStop = reads;
    test::spin(250);
    EXPECT_EQ(reads, afterStop);
    EXPECT_TRUE(defaults().data(Service::dailyUsageKey).has_value());

    // A second start replaces the interval of the one timer; odd intervals are held in range.
    service->start(2.0);
    service->start(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(service->intervalMs(), 2000);
    service->start(0);
    EXPECT_EQ(service->intervalMs(), 100);
    service->start(1e12);
    EXPECT_EQ(service->intervalMs(), 86'400'000);
    service->stop();
    service->stop(); // nothing to stop: saves again, no harm
}

// --- Process rows ------------------------------------------------------------------------------

TEST_F(BandwidthMonitorServiceTest, ProcessRowsSumWhatEachProcessMovedWithRates)
{
    std::vector<std::optional<Processes>> script{
        Processes{}, // the first reading notes where the sockets stand
        Processes{{QStringLiteral("curl"), 500, 0}, {QStringLiteral("firefox"), 2'000, 1'000}},
        std::nullopt, // a failed reading changes nothing
        Processes{{QStringLiteral("firefox"), 1'000, 0}},
    };
    std::atomic<int> calls = 0;
    measureProcesses = [&]() -> std::optional<Processes> { return script.at(std::size_t(calls++)); };
    auto service = make();
    SignalCount rowsSpy(service.get(), &Service::appUsageChanged);

    sample(*service, {eth(0)}, local(10, 10, 0, 0));
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    test::spin(20);
    EXPECT_TRUE(service->appUsage().empty());

    sample(*service, {eth(0)}, local(10, 10, 0, 2));
    ASSERT_TRUE(test::waitUntil([&] { return rowsSpy.count() == 1; }));
    ASSERT_EQ(service->appUsage().size(), 2u);
    const auto curl = service->appUsage()[0];
    EXPECT_EQ(curl.appName, QStringLiteral("curl"));
    EXPECT_EQ(curl.bundleIdentifier, QStringLiteral("curl"));
    EXPECT_EQ(curl.downloadBytes, 500);
    EXPECT_DOUBLE_EQ(curl.downloadRate, 250.0);
    EXPECT_EQ(curl.lastActive, local(10, 10, 0, 2));
    EXPECT_EQ(curl.formattedDownload(), QStringLiteral("500 bytes"));
    EXPECT_EQ(curl.formattedUpload(), QStringLiteral("Zero KB"));
    const QUuid firefoxId = service->appUsage()[1].id;

    sample(*service, {eth(0)}, local(10, 10, 0, 4));
    ASSERT_TRUE(test::waitUntil([&] { return calls == 3; }));
    test::spin(20);
    EXPECT_EQ(rowsSpy.count(), 1);

    sample(*service, {eth(0)}, local(10, 10, 0, 8));
    ASSERT_TRUE(test::waitUntil([&] { return rowsSpy.count() == 2; }));
    ASSERT_EQ(service->appUsage().size(), 2u);
    const auto firefox = service->appUsage()[1];
    EXPECT_EQ(firefox.id, firefoxId);
    EXPECT_EQ(firefox.downloadBytes, 3'000);
    EXPECT_EQ(firefox.uploadBytes, 1'000);
    EXPECT_EQ(firefox.totalBytes(), 4'000);
    EXPECT_EQ(firefox.formattedTotal(), QStringLiteral("4 KB"));
    EXPECT_DOUBLE_EQ(firefox.downloadRate, 1'000.0 / 6.0); // over the 6 s since the last good reading
    EXPECT_EQ(firefox.lastActive, local(10, 10, 0, 8));
    EXPECT_EQ(service->appUsage()[0].downloadRate, 0.0);
    EXPECT_EQ(service->appUsage()[0].lastActive, local(10, 10, 0, 2));
}

TEST_F(BandwidthMonitorServiceTest, ASlowProcessReadingIsNotStartedTwice)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> calls = 0;
    measureProcesses = [&]() -> std::optional<Processes> {
        ++calls;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        return Processes{};
    };
    auto service = make();
    sample(*service, {eth(0)}, local(10, 10, 0, 0));
    sample(*service, {eth(0)}, local(10, 10, 0, 2));
    sample(*service, {eth(0)}, local(10, 10, 0, 4));
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    test::spin(30);
    EXPECT_EQ(calls, 1);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    test::spin(30); // the answer comes back
    sample(*service, {eth(0)}, local(10, 10, 0, 6));
    EXPECT_TRUE(test::waitUntil([&] { return calls == 2; }));
}

// --- Texts -------------------------------------------------------------------------------------

TEST(BandwidthMonitorTextsTest, RatesInThousandSteps)
{
    const std::pair<double, const char *> cases[] = {
        {0, "0 B/s"},
        {999.4, "999 B/s"},
        {999.9, "1000 B/s"},
        {1'000, "1.0 KB/s"},
        {1'500, "1.5 KB/s"},
        {999'999, "1000.0 KB/s"},
        {1'000'000, "1.0 MB/s"},
        {2'500'000'000, "2.5 GB/s"},
    };
    for (const auto &[rate, text] : cases)
        EXPECT_EQ(Service::formatBytesPerSecond(rate), QString::fromLatin1(text)) << rate;
}

TEST(BandwidthMonitorTextsTest, ByteCountsInBinaryUnits)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1'000, "1,000 bytes"},
        {1'023, "1,023 bytes"},
        {1'024, "1 KB"},
        {1'536, "2 KB"},
        {10'240, "10 KB"},
        {1'048'575, "1 MB"},
        {1'572'864, "1.5 MB"},
        {3'000'000, "2.9 MB"},
        {1'073'741'824, "1 GB"},
        {1'342'177'280, "1.25 GB"},
        {5'000'000'000'000, "4.55 TB"},
        {std::numeric_limits<qint64>::max(), "8 EB"},
        {-1, "-1 byte"},
        {-2'048, "-2 KB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(Service::formatByteCount(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(BandwidthMonitorTextsTest, HoursAndDaysStartOnTheLocalClock)
{
    EXPECT_EQ(Service::startOfHour(local(10, 14, 37, 12)), local(10, 14));
    EXPECT_EQ(Service::startOfHour(addSeconds(local(10, 14), 0.25)), local(10, 14));
    EXPECT_EQ(Service::startOfHour(local(10, 14)), local(10, 14));
    EXPECT_EQ(Service::startOfDay(local(10, 23, 59, 59)), local(10, 0));
    EXPECT_EQ(Service::startOfDay(local(11, 0)), local(11, 0));
}

} // namespace
} // namespace tesmar
