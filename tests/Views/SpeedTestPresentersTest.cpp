// The speed-test tab's cards and the speed-test history's states, figures and rows, without widgets.
#include <gtest/gtest.h>

#include <limits>

#include <QDir>
#include <QFile>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Utilities/Uuid.h"
#include "Views/Dashboard/SpeedTestHistoryPresenter.h"
#include "Views/Dashboard/SpeedTestTabPresenter.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

constexpr double kSpeedNow = 1'700'000'000.0;
const Date now = dateFromSecondsSince1970(kSpeedNow);

SpeedTestResult passed(double ageSeconds, std::optional<double> down, std::optional<double> up,
    SpeedTestTrigger trigger = SpeedTestTrigger::manual)
{
    SpeedTestResult r;
    r.id = newUuid();
    r.timestamp = dateFromSecondsSince1970(kSpeedNow - ageSeconds);
    r.success = true;
    r.downloadSpeedMbps = down;
    r.uploadSpeedMbps = up;
    r.trigger = trigger;
    return r;
}

SpeedTestResult failed(double ageSeconds, std::optional<QString> message)
{
    SpeedTestResult r;
    r.id = newUuid();
    r.timestamp = dateFromSecondsSince1970(kSpeedNow - ageSeconds);
    r.success = false;
    r.errorMessage = std::move(message);
    // A failed test never counts, even with a rate.
    r.downloadSpeedMbps = 5000;
    return r;
}

TEST(SpeedTestFormats, RatesSwitchToGigabitsFrom1000Mbps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::optional<double> mbps;
        const char *text;
    } cases[] = {
        {std::nullopt, "\u2014"},
        {0.0, "0.0 Mbps"},
        {94.34, "94.3 Mbps"},
        {999.9, "999.9 Mbps"},
        {999.96, "1000.0 Mbps"},
        {1000.0, "1.0 Gbps"},
        {1250.0, "1.3 Gbps"},
        {nan, "\u2014"},
        {inf, "\u2014"},
        {1e300, nullptr},
    };
    for (const auto &c : cases) {
        SpeedTestResult r = passed(0, c.mbps, c.mbps);
        const QString down = SpeedTestTabPresenter::lastTest(r, now).downloadText;
        if (c.text)
            EXPECT_EQ(down, QString::fromUtf8(c.text));
        else
            EXPECT_TRUE(down.endsWith(QStringLiteral(" Gbps"))) << down.toStdString();
        EXPECT_EQ(SpeedTestTabPresenter::lastTest(r, now).uploadText, down);
    }
    // The history's statistics stay in megabits.
    EXPECT_EQ(SpeedTestHistoryPresenter::statValue(1250.0), QStringLiteral("1250.0 Mbps"));
    EXPECT_EQ(SpeedTestHistoryPresenter::statValue(nan), QStringLiteral("\u2014"));
}

TEST(SpeedTestTab, StartCardIdleAndRunning)
{
    const SpeedTestCardModel idle = SpeedTestTabPresenter::card(false);
    EXPECT_FALSE(idle.running);
    EXPECT_EQ(idle.title, QStringLiteral("Speed Test"));
    EXPECT_EQ(idle.idleText, QStringLiteral("Measure your download and upload speeds"));
    EXPECT_EQ(idle.buttonText, QStringLiteral("Start Speed Test"));
    EXPECT_EQ(idle.buttonIcon, QStringLiteral("play.fill"));
    const SpeedTestCardModel running = SpeedTestTabPresenter::card(true);
    EXPECT_TRUE(running.running);
    EXPECT_EQ(running.runningText, QStringLiteral("Testing your connection..."));
}

TEST(SpeedTestTab, LastResultShowsOnlyThePresentFigures)
{
    SpeedTestResult r = passed(30, 94.3, 12.5);
    LastSpeedTestModel m = SpeedTestTabPresenter::lastTest(r, now);
    EXPECT_EQ(m.title, QStringLiteral("Last Test"));
    EXPECT_EQ(m.timeText, QStringLiteral("Just now"));
    EXPECT_TRUE(m.success);
    EXPECT_EQ(m.downloadText, QStringLiteral("94.3 Mbps"));
    EXPECT_EQ(m.uploadText, QStringLiteral("12.5 Mbps"));
    EXPECT_TRUE(m.figures.empty());
    EXPECT_TRUE(m.failureText.isEmpty()) << "nothing missing, nothing to explain";

    r.latencyMs = 0.4;
    m = SpeedTestTabPresenter::lastTest(r, now);
    EXPECT_EQ(m.figures, (std::vector<LastSpeedTestModel::Figure>{{QStringLiteral("Latency"), QStringLiteral("<1 ms")}}));

    r.latencyMs = 23.9;
    r.jitterMs = 8.44;
    r.timestamp = dateFromSecondsSince1970(kSpeedNow - 7200);
    m = SpeedTestTabPresenter::lastTest(r, now);
    EXPECT_EQ(m.timeText, QStringLiteral("2h ago"));
    EXPECT_EQ(m.figures, (std::vector<LastSpeedTestModel::Figure>{
                             {QStringLiteral("Latency"), QStringLiteral("23 ms")}, {QStringLiteral("Jitter"), QStringLiteral("8.4 ms")}}));

    // Huge and unreadable latencies are shown, never converted into a crash.
    r.latencyMs = 1e300;
    r.jitterMs = std::numeric_limits<double>::quiet_NaN();
    m = SpeedTestTabPresenter::lastTest(r, now);
    ASSERT_EQ(m.figures.size(), 2u);
    EXPECT_TRUE(m.figures[0].value.endsWith(QStringLiteral(" ms")));
    EXPECT_EQ(m.figures[1].value, QStringLiteral("\u2014"));
}

TEST(SpeedTestTab, AFailedTestShowsItsReason)
{
    LastSpeedTestModel m = SpeedTestTabPresenter::lastTest(failed(60, QStringLiteral("Download failed: timed out")), now);
    EXPECT_FALSE(m.success);
    EXPECT_EQ(m.failureIcon, QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(m.failureText, QStringLiteral("Download failed: timed out"));
    EXPECT_EQ(m.timeText, QStringLiteral("1m ago"));
    EXPECT_EQ(SpeedTestTabPresenter::lastTest(failed(60, std::nullopt), now).failureText, QStringLiteral("Test failed"));
    EXPECT_EQ(SpeedTestTabPresenter::lastTest(failed(60, QStringLiteral("  ")), now).failureText, QStringLiteral("Test failed"));
}

// A successful test with one rate: the other's dash comes with the reason it is missing.
TEST(SpeedTestTab, AMissingRateOfASuccessfulTestShowsItsReason)
{
    SpeedTestResult r = passed(30, 0.8, std::nullopt);
    r.errorMessage = QStringLiteral("Upload failed: no answer within 60 s");
    const LastSpeedTestModel m = SpeedTestTabPresenter::lastTest(r, now);
    EXPECT_TRUE(m.success);
    EXPECT_EQ(m.downloadText, QStringLiteral("0.8 Mbps"));
    EXPECT_EQ(m.uploadText, QStringLiteral("\u2014"));
    EXPECT_EQ(m.failureIcon, QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(m.failureText, QStringLiteral("Upload failed: no answer within 60 s"));
}

TEST(SpeedTestHistory, LoadingFailedEmptyAndList)
{
    using State = SpeedTestHistoryModel::State;
    SpeedTestHistoryPresenter presenter;
    SpeedTestHistoryModel m = presenter.present(now);
    EXPECT_EQ(m.state, State::loading);
    EXPECT_EQ(m.title, QStringLiteral("Speed Test History"));
    EXPECT_EQ(m.countText, QStringLiteral("0 successful tests"));
    EXPECT_EQ(m.loadingText, QStringLiteral("Loading speed test history..."));

    quint64 ticket = presenter.beginLoad();
    ASSERT_TRUE(presenter.finishLoad(ticket, std::nullopt));
    m = presenter.present(now);
    EXPECT_EQ(m.state, State::failed);
    EXPECT_EQ(m.messageTitle, QStringLiteral("Could Not Load Speed Tests"));
    EXPECT_EQ(m.retryText, QStringLiteral("Try Again"));
    EXPECT_EQ(m.messageColor.name, QStringLiteral("StatusWarning"));
    EXPECT_NE(m.messageTitle, QStringLiteral("No Speed Tests Yet"));
    // Not a false "0 successful tests".
    EXPECT_EQ(m.countText, QString());

    ticket = presenter.beginLoad();
    EXPECT_EQ(presenter.present(now).state, State::loading);
    ASSERT_TRUE(presenter.finishLoad(ticket, std::vector<SpeedTestResult>{}));
    m = presenter.present(now);
    EXPECT_EQ(m.state, State::empty);
    EXPECT_EQ(m.messageIcon, QStringLiteral("speedometer"));
    EXPECT_EQ(m.messageTitle, QStringLiteral("No Speed Tests Yet"));
    EXPECT_EQ(m.messageText, QStringLiteral("Run your first speed test to see historical data here."));
    EXPECT_EQ(m.retryText, std::nullopt);

    ticket = presenter.beginLoad();
    ASSERT_TRUE(presenter.finishLoad(ticket, std::vector<SpeedTestResult>{passed(60, 100, 10)}));
    m = presenter.present(now);
    EXPECT_EQ(m.state, State::list);
    EXPECT_EQ(m.countText, QStringLiteral("1 successful test"));

    // Coming back: the loading line replaces the list, whose count still shows, until the new answer.
    presenter.beginLoad();
    m = presenter.present(now);
    EXPECT_EQ(m.state, State::loading);
    EXPECT_EQ(m.countText, QStringLiteral("1 successful test"));
}

TEST(SpeedTestHistory, AnAnswerOvertakenByANewerLoadIsDropped)
{
    SpeedTestHistoryPresenter presenter;
    const quint64 first = presenter.beginLoad();
    const quint64 second = presenter.beginLoad();
    EXPECT_TRUE(presenter.finishLoad(second, std::vector<SpeedTestResult>{passed(60, 100, 10), passed(120, 90, 9)}));
    EXPECT_FALSE(presenter.finishLoad(first, std::nullopt));
    EXPECT_FALSE(presenter.loadFailed());
    EXPECT_EQ(presenter.speedTests().size(), 2u);
}

// A test completes while the history is on screen: it is listed at once, the list stays up while the
// store is read again, and a read that overtook the test's own write still lists it, once.
TEST(SpeedTestHistory, ACompletedTestJoinsAtOnceAndSurvivesAReadThatMissedIt)
{
    SpeedTestHistoryPresenter presenter;
    const SpeedTestResult older = passed(3600, 80, 8);
    ASSERT_TRUE(presenter.finishLoad(presenter.beginLoad(), std::vector<SpeedTestResult>{older}));
    EXPECT_EQ(presenter.present(now).countText, QStringLiteral("1 successful test"));

    const SpeedTestResult fresh = passed(5, 120, 12);
    presenter.noteCompleted(fresh);
    SpeedTestHistoryModel model = presenter.present(now);
    EXPECT_EQ(model.countText, QStringLiteral("2 successful tests"));
    ASSERT_EQ(model.rows.size(), 2u);
    EXPECT_EQ(model.rows[0].id, fresh.id);

    // The refresh keeps the list on screen; its answer lacks the test (the write came later).
    const quint64 refresh = presenter.beginRefresh();
    EXPECT_EQ(presenter.present(now).state, SpeedTestHistoryModel::State::list);
    const SpeedTestResult scheduled = passed(600, 90, 9, SpeedTestTrigger::scheduled);
    ASSERT_TRUE(presenter.finishLoad(refresh, std::vector<SpeedTestResult>{scheduled, older}));
    model = presenter.present(now);
    ASSERT_EQ(model.rows.size(), 3u);
    EXPECT_EQ(model.rows[0].id, fresh.id);
    EXPECT_EQ(model.rows[1].id, scheduled.id);
    EXPECT_EQ(model.stats.front().value, QStringLiteral("96.7 Mbps"));

    // Once the store has it, it is listed once.
    ASSERT_TRUE(presenter.finishLoad(presenter.beginLoad(), std::vector<SpeedTestResult>{fresh, scheduled, older}));
    ASSERT_TRUE(presenter.finishLoad(presenter.beginLoad(), std::vector<SpeedTestResult>{scheduled, older}));
    EXPECT_EQ(presenter.present(now).rows.size(), 2u) << "forgotten once a read held it";

    // Cleared history: a completed test noted before is not brought back.
    presenter.noteCompleted(passed(1, 50, 5));
    presenter.forgetCompleted();
    ASSERT_TRUE(presenter.finishLoad(presenter.beginLoad(), std::vector<SpeedTestResult>{}));
    EXPECT_EQ(presenter.present(now).state, SpeedTestHistoryModel::State::empty);
}

TEST(SpeedTestHistory, FiguresUseEverySuccessfulTestAndTheListTheTenNewest)
{
    // Newest first, as the store gives them: 12 successes (download only on some), 2 failures.
    std::vector<SpeedTestResult> tests;
    tests.push_back(failed(10, QStringLiteral("Upload failed")));
    tests.push_back(failed(20, std::nullopt));
    for (int i = 0; i < 12; ++i)
        tests.push_back(passed(100.0 * (i + 1), 100.0 + 10 * i, i % 2 == 0 ? std::optional<double>(20.0 + i) : std::nullopt,
            i == 0 ? SpeedTestTrigger::degradation : SpeedTestTrigger::scheduled));
    tests.push_back(passed(5000, 1250.0, std::numeric_limits<double>::quiet_NaN()));

    SpeedTestHistoryPresenter presenter;
    ASSERT_TRUE(presenter.finishLoad(presenter.beginLoad(), tests));
    const SpeedTestHistoryModel m = presenter.present(now);
    EXPECT_EQ(m.countText, QStringLiteral("13 successful tests"));

    // The chart runs oldest first; a rate that is not a number is left out like a missing one.
    EXPECT_TRUE(m.showsChart);
    EXPECT_EQ(m.chartTitle, QStringLiteral("Speed Over Time"));
    ASSERT_EQ(m.downloadSeries.size(), 13u);
    EXPECT_EQ(m.downloadSeries.front().mbps, 1250.0);
    EXPECT_EQ(m.downloadSeries.back().mbps, 100.0);
    EXPECT_LT(m.downloadSeries.front().time, m.downloadSeries.back().time);
    EXPECT_EQ(m.uploadSeries.size(), 6u);

    // Average of 100..210 and 1250: (1860 + 1250) / 13; uploads 20, 22, ..., 30.
    using Card = SpeedTestHistoryModel::StatCard;
    const NamedColor good{QStringLiteral("StatusGood"), 1.0};
    const NamedColor purple{QStringLiteral("PrimaryPurple"), 1.0};
    EXPECT_EQ(m.stats, (std::vector<Card>{
                           {QStringLiteral("Avg Download"), QStringLiteral("239.2 Mbps"), QStringLiteral("arrow.down.circle.fill"), good},
                           {QStringLiteral("Max Download"), QStringLiteral("1250.0 Mbps"), QStringLiteral("arrow.up.right.circle.fill"), good},
                           {QStringLiteral("Avg Upload"), QStringLiteral("25.0 Mbps"), QStringLiteral("arrow.up.circle.fill"), purple},
                           {QStringLiteral("Max Upload"), QStringLiteral("30.0 Mbps"), QStringLiteral("arrow.up.right.circle.fill"), purple},
                       }));

    EXPECT_EQ(m.listTitle, QStringLiteral("Recent Tests"));
    ASSERT_EQ(m.rows.size(), 10u);
    EXPECT_FALSE(m.rows[0].success);
    EXPECT_EQ(m.rows[0].icon, QStringLiteral("xmark.circle.fill"));
    EXPECT_EQ(m.rows[0].iconColor.name, QStringLiteral("StatusBad"));
    EXPECT_EQ(m.rows[0].failureText, QStringLiteral("Upload failed"));
    EXPECT_EQ(m.rows[1].failureText, QStringLiteral("Failed"));
    EXPECT_TRUE(m.rows[2].success);
    EXPECT_EQ(m.rows[2].icon, QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(m.rows[2].triggerText, QStringLiteral("After Degradation"));
    EXPECT_EQ(m.rows[2].timeText, QStringLiteral("1m ago"));
    EXPECT_EQ(m.rows[2].downloadText, QStringLiteral("100.0 Mbps"));
    EXPECT_EQ(m.rows[2].uploadText, QStringLiteral("20.0 Mbps"));
    EXPECT_EQ(m.rows[3].uploadText, QStringLiteral("\u2014"));
    EXPECT_EQ(m.rows[3].triggerText, QStringLiteral("Scheduled"));
}

TEST(SpeedTestHistory, OnlyFailuresOrOnlyDownloads)
{
    SpeedTestHistoryPresenter presenter;
    ASSERT_TRUE(presenter.finishLoad(presenter.beginLoad(), std::vector<SpeedTestResult>{failed(10, std::nullopt)}));
    SpeedTestHistoryModel m = presenter.present(now);
    EXPECT_EQ(m.state, SpeedTestHistoryModel::State::list);
    EXPECT_EQ(m.countText, QStringLiteral("0 successful tests"));
    EXPECT_FALSE(m.showsChart);
    EXPECT_TRUE(m.stats.empty());
    EXPECT_EQ(m.rows.size(), 1u);

    ASSERT_TRUE(presenter.finishLoad(presenter.beginLoad(), std::vector<SpeedTestResult>{passed(10, 80, std::nullopt)}));
    m = presenter.present(now);
    ASSERT_EQ(m.stats.size(), 2u);
    EXPECT_EQ(m.stats[0].value, m.stats[1].value);
    EXPECT_TRUE(m.uploadSeries.empty());
}

TEST(SpeedTestHistory, TheLoadJobTellsAnUnreadableStoreFromAnEmptyOne)
{
    test::ScratchDir dir;
    MockTimeProvider clock{now};
    const QString path = dir.file(QStringLiteral("metrics.db"));
    auto loaded = SpeedTestHistoryPresenter::loadFromStore(path, clock);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->empty());

    {
        DatabaseService store(path, clock);
        ASSERT_TRUE(store.initialize());
        ASSERT_TRUE(store.saveSpeedTest(passed(60, 100, 10)));
    }
    loaded = SpeedTestHistoryPresenter::loadFromStore(path, clock);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->size(), 1u);

    const QString junk = dir.file(QStringLiteral("junk.db"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SpeedTestHistoryPresenter::loadFromStore(junk, clock).has_value());
    EXPECT_FALSE(SpeedTestHistoryPresenter::loadFromStore(dir.path(), clock).has_value());
    testing::internal::GetCapturedStdout();
}

} // namespace
} // namespace tesmar
