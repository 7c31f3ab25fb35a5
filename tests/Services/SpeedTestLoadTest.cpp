// Reading the whole speed-test history in a way that tells a failed read from an empty history.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Services/StoreTestSupport.h"
#include "support/TestEnvironment.h"
#include "Utilities/Uuid.h"

namespace tesmar {
namespace {

constexpr double kNow = 1'700'000'000.0;

SpeedTestResult speedTest(double timestamp, bool success)
{
    SpeedTestResult r;
    r.id = newUuid();
    r.timestamp = dateFromSecondsSince1970(timestamp);
    r.success = success;
    if (success)
        r.downloadSpeedMbps = 250.0;
    else
        r.errorMessage = QStringLiteral("Download failed");
    return r;
}

class SpeedTestLoad : public testing::Test {
protected:
    test::ScratchDir dir;
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    QString path = dir.file(QStringLiteral("metrics.db"));
};

TEST_F(SpeedTestLoad, AnEmptyHistoryIsAnEmptyListNotAFailure)
{
    DatabaseService db(path, clock);
    ASSERT_TRUE(db.initialize());
    const auto tests = db.tryLoadAllSpeedTests();
    ASSERT_TRUE(tests.has_value());
    EXPECT_TRUE(tests->empty());
}

TEST_F(SpeedTestLoad, StoredTestsComeNewestFirstAndUnreadableRowsAreLeftOut)
{
    DatabaseService db(path, clock);
    ASSERT_TRUE(db.initialize());
    const SpeedTestResult older = speedTest(kNow - 600, true);
    const SpeedTestResult newer = speedTest(kNow - 60, false);
    ASSERT_TRUE(db.saveSpeedTest(older));
    ASSERT_TRUE(db.saveSpeedTest(newer));
    test::RawDb raw(path);
    ASSERT_EQ(raw.exec("INSERT INTO speed_tests (id, timestamp, test_duration_seconds, success, trigger) "
                       "VALUES ('not-a-uuid', 1700000000, 1, 1, 'Manual');"),
        "");

    const auto tests = db.tryLoadAllSpeedTests();
    ASSERT_TRUE(tests.has_value());
    EXPECT_EQ(*tests, (std::vector<SpeedTestResult>{newer, older}));
    EXPECT_EQ(db.loadAllSpeedTests(), *tests);
}

// The store could not be opened, or its table cannot be read: the read fails, while the plain
// load still gives its empty list.
TEST_F(SpeedTestLoad, AStoreThatCannotBeReadIsAFailure)
{
    {
        DatabaseService unopened(path, clock);
        EXPECT_FALSE(unopened.tryLoadAllSpeedTests().has_value());
    }
    {
        QDir(dir.path()).mkdir(QStringLiteral("a-folder"));
        DatabaseService folder(dir.file(QStringLiteral("a-folder")), clock);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(folder.initialize());
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(folder.tryLoadAllSpeedTests().has_value());
        EXPECT_TRUE(folder.loadAllSpeedTests().empty());
    }
    {
        DatabaseService db(path, clock);
        ASSERT_TRUE(db.initialize());
        ASSERT_TRUE(db.saveSpeedTest(speedTest(kNow, true)));
        test::RawDb raw(path);
        ASSERT_EQ(raw.exec("DROP TABLE speed_tests;"), "");
        testing::internal::CaptureStdout();
        const auto tests = db.tryLoadAllSpeedTests();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(tests.has_value());
        EXPECT_NE(log.find("[Database] SQL Error: "), std::string::npos) << log;
    }
}

} // namespace
} // namespace tesmar
