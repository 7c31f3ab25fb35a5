// A store file with two names (a hard link from a second home): SQLite keeps a log for each name,
// beside it. The Tesmar of one name hands the history over to the other's when it ends; what that
// one writes afterwards must still be there when the first name opens the file again, so the
// writer that ends leaves its name's log empty, also while the other name has the file open (then
// SQLite itself copies nothing as it closes).

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

#include "Core/Protocols/MockTimeProvider.h"
#include "Services/DatabaseService.h"
#include "Services/StoreTestSupport.h"
#include "Services/StoreWriter.h"
#include "support/EventLoopWait.h"
#include "support/FileLocks.h"
#include "support/TestEnvironment.h"

namespace tesmar::store_names {
namespace {

constexpr double kNow = 1'700'000'000.0;

// Whether a descriptor of this process refers to the file at `path`.
bool openHere(const QString &path)
{
    struct stat file {};
    return ::stat(QFile::encodeName(path).constData(), &file) == 0 && test::descriptorsOf(::getpid(), file) > 0;
}

// The sqlite3 shell on the file by the other name, as another process: told one line at a time.
class OtherName {
public:
    explicit OtherName(const QString &path)
    {
        shell_.start(QStandardPaths::findExecutable(QStringLiteral("sqlite3")), {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), path});
    }
    ~OtherName()
    {
        shell_.closeWriteChannel();
        shell_.waitForFinished(30000);
    }
    OtherName(const OtherName &) = delete;
    OtherName &operator=(const OtherName &) = delete;

    // Runs `sql` and waits until it is done.
    bool run(const QByteArray &sql)
    {
        const QByteArray mark = "done-" + QByteArray::number(++runs_);
        shell_.write(sql + "\nSELECT '" + mark + "';\n");
        return test::waitUntil([&] {
            shell_.waitForReadyRead(10);
            output_ += shell_.readAllStandardOutput();
            return output_.contains(mark);
        });
    }
    // Ends the shell: being the last to have the file open, it copies its log into the file.
    bool end()
    {
        shell_.closeWriteChannel();
        return shell_.waitForFinished(30000) && shell_.exitCode() == 0;
    }

private:
    QProcess shell_;
    QByteArray output_;
    int runs_ = 0;
};

TEST(StoreNames, AWriterThatEndsLeavesItsLogEmptySoTheOtherNamesWritesStay)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) << "scripts/deps installs it";
    MockTimeProvider clock{dateFromSecondsSince1970(kNow)};
    test::ScratchDir firstHome;
    test::ScratchDir secondHome;
    const QString first = firstHome.file(QStringLiteral("metrics.db"));
    const QString second = secondHome.file(QStringLiteral("metrics.db"));
    {
        DatabaseService made(first, clock);
        ASSERT_TRUE(made.initialize());
    }
    ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);

    // The other name's Tesmar waits, its connection open, while this one records and ends.
    auto waiting = std::make_unique<OtherName>(second);
    ASSERT_TRUE(waiting->run("SELECT COUNT(*) FROM health_checks;"));
    {
        StoreWriter writer(first);
        bool ready = false;
        writer.start(clock.now(), 1, 100, [&](StoreWriter::StartUp) { ready = true; });
        ASSERT_TRUE(test::waitUntil([&] { return ready; }));
        writer.saveMetric(test::makeMetric(kNow - 2));
        bool idle = false;
        writer.whenIdle([&] { idle = true; });
        ASSERT_TRUE(test::waitUntil([&] { return idle; }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return !openHere(first); })) << "the writer's connection stays open";

    // The other one takes over, with a connection opened afresh as a takeover opens it, records
    // and ends.
    ASSERT_TRUE(waiting->end());
    waiting.reset();
    OtherName monitoring(second);
    ASSERT_TRUE(monitoring.run("INSERT INTO health_checks (id, timestamp, gateway_reachable, internet_reachable, "
                               "packet_loss_percent, http_success, dns_success) VALUES ('0b0e5a54-2d7c-4a59-9b7e-6a1f3e9d2c11', "
                               + QByteArray::number(kNow - 1, 'f', 0) + ", 1, 1, 0, 1, 1);"));
    ASSERT_TRUE(monitoring.end());

    DatabaseService again(first, clock);
    ASSERT_TRUE(again.initialize());
    EXPECT_EQ(again.loadAllMetrics().size(), 2u) << "this name's old log was read over what the other name wrote";
    EXPECT_EQ(again.getTableCount(DatabaseService::Table::healthChecks), 2);
}

} // namespace
} // namespace tesmar::store_names
