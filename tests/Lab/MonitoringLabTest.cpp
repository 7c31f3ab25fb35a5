// The real `tesmar` binary, headless, monitoring a network that the test builds and breaks:
//
//   host (tesmar) —— router (gateway) —— internet (TCP :80, HTTP :8080, DNS stub)
//
// Healthy first; then the internet side is cut and restored, the local link is cut and restored,
// DNS stops and comes back, HTTP slows down and speeds up. Afterwards the store must hold each of
// those events with its start and end, a "Connection Restored" after each drop, one sample per tick,
// and the desktop's notification server must have been told.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <sqlite3.h>

#include "Models/AppSettings.h"
#include "Models/EventType.h"
#include "Platform/UserDefaults.h"
#include "Services/DatabaseService.h"
#include "Utilities/Date.h"
#include "Utilities/Uuid.h"
#include "support/NetworkLab.h"
#include "support/PrivateDBus.h"
#include "support/TestEnvironment.h"

namespace tesmar::test {
namespace {

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Reads the app's store while the app writes it: a read-only connection of its own.
class StoreReader {
public:
    struct Event {
        QString id;
        QString type;
        QString severity;
        QString details;
        double start = 0;
        std::optional<double> end;
    };
    struct Samples {
        qint64 count = 0;
        double first = 0;
        double last = 0;
    };
    struct Sample {
        double timestamp = 0;
        bool gateway = false, internet = false, http = false, dns = false;
        std::optional<double> httpMs, dnsMs, internetMs;
    };

    explicit StoreReader(QString path) : path_(std::move(path)) {}
    ~StoreReader() { sqlite3_close(db_); }

    std::vector<Event> events()
    {
        std::vector<Event> out;
        query("SELECT id, event_type, severity, details, start_time, end_time FROM events ORDER BY start_time",
            [&](sqlite3_stmt *st) {
                Event e;
                e.id = text(st, 0);
                e.type = text(st, 1);
                e.severity = text(st, 2);
                e.details = text(st, 3);
                e.start = sqlite3_column_double(st, 4);
                if (sqlite3_column_type(st, 5) != SQLITE_NULL)
                    e.end = sqlite3_column_double(st, 5);
                out.push_back(e);
            });
        return out;
    }

    Samples samples()
    {
        Samples s;
        query("SELECT COUNT(*), MIN(timestamp), MAX(timestamp) FROM health_checks", [&](sqlite3_stmt *st) {
            s.count = sqlite3_column_int64(st, 0);
            s.first = sqlite3_column_double(st, 1);
            s.last = sqlite3_column_double(st, 2);
        });
        return s;
    }

    std::vector<Sample> samplesAfter(double after)
    {
        std::vector<Sample> out;
        query(QStringLiteral("SELECT timestamp, gateway_reachable, internet_reachable, http_success, dns_success, "
                             "http_response_time_ms, dns_resolution_time_ms, internet_latency_ms FROM health_checks "
                             "WHERE timestamp > %1 ORDER BY timestamp")
                  .arg(after, 0, 'f', 6)
                  .toUtf8(),
            [&](sqlite3_stmt *st) {
                Sample s;
                s.timestamp = sqlite3_column_double(st, 0);
                s.gateway = sqlite3_column_int(st, 1) != 0;
                s.internet = sqlite3_column_int(st, 2) != 0;
                s.http = sqlite3_column_int(st, 3) != 0;
                s.dns = sqlite3_column_int(st, 4) != 0;
                const auto optional = [st](int column) -> std::optional<double> {
                    if (sqlite3_column_type(st, column) == SQLITE_NULL)
                        return std::nullopt;
                    return sqlite3_column_double(st, column);
                };
                s.httpMs = optional(5);
                s.dnsMs = optional(6);
                s.internetMs = optional(7);
                out.push_back(s);
            });
        return out;
    }

private:
    static QString text(sqlite3_stmt *st, int column)
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        return p ? QString::fromUtf8(p) : QString();
    }

    void query(const QByteArray &sql, const std::function<void(sqlite3_stmt *)> &row)
    {
        if (!db_) {
            if (!QFileInfo::exists(path_))
                return;
            if (sqlite3_open_v2(path_.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
                sqlite3_close(db_);
                db_ = nullptr;
                return;
            }
            sqlite3_busy_timeout(db_, 2000);
        }
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.constData(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                row(st);
        sqlite3_finalize(st);
    }

    QString path_;
    sqlite3 *db_ = nullptr;
};

struct Notification {
    QString summary;
    QString body;
};

std::vector<Notification> readNotifications(const QString &file)
{
    std::vector<Notification> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty())
            out.push_back({o.value(QStringLiteral("summary")).toString(), o.value(QStringLiteral("body")).toString()});
    }
    return out;
}

class MonitoringLabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!NetworkLab::available(&why))
            TESMAR_SKIP_WITHOUT_NAMESPACES(why.toStdString());
        ASSERT_TRUE(QFileInfo(QStringLiteral(TESMAR_EXECUTABLE)).isExecutable());
        ASSERT_FALSE(NetworkLab::labServer().isEmpty());

        auto t = lab_.buildGatewayTopology();
        ASSERT_TRUE(t);
        topo_ = *t;
        ASSERT_TRUE(lab_.setNameservers(topo_.host, {topo_.internetAddress}));
        listener_ = startServer({QStringLiteral("tcp-listen"), QStringLiteral("80")});
        http_ = startServer({QStringLiteral("http"), QStringLiteral("8080"), QStringLiteral("--delay-file"), delayFile()});
        dns_ = startServer({QStringLiteral("dns"), topo_.internetAddress});
        ASSERT_TRUE(listener_ && http_ && dns_);

        // The user's folders, private like the real ones.
        for (const char *folder : {"config", "data", "cache", "runtime", "home"}) {
            const QString path = home_.file(QLatin1String(folder));
            ASSERT_TRUE(QDir().mkpath(path));
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }

        // The desktop: a session bus of our own with a notification server on it.
        ASSERT_TRUE(bus_.isRunning()) << bus_.error().toStdString();
        notifier_ = std::make_unique<QProcess>();
        notifier_->setProcessChannelMode(QProcess::MergedChannels);
        notifier_->start(QStringLiteral(TESMAR_FAKE_NOTIFICATIONS_PATH), {notificationFile()});
        ASSERT_TRUE(notifier_->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return notifier_->canReadLine() || notifier_->waitForReadyRead(100); }, 10));
        ASSERT_TRUE(notifier_->readLine().startsWith("ready"));
    }

    void TearDown() override
    {
        if (app_ && HasFailure()) {
            std::printf("--- tesmar output ---\n%s\n--- end ---\n", app_->output().constData());
            std::printf("--- stored events (seconds since start) ---\n");
            for (const auto &e : store_.events())
                std::printf("%8.2f %8s %-20s %-9s %s\n", e.start - startedAt_,
                    e.end ? QByteArray::number(*e.end - startedAt_, 'f', 2).constData() : "-",
                    qPrintable(e.type), qPrintable(e.severity), qPrintable(e.details));
            std::printf("--- test steps ---\n%s", steps_.constData());
            std::printf("--- samples: time, gateway/internet/http/dns, internet ms, http ms, dns ms ---\n");
            const auto ms = [](std::optional<double> v) { return v ? QByteArray::number(*v, 'f', 1) : QByteArray("-"); };
            for (const auto &x : store_.samplesAfter(0))
                std::printf("%8.2f %d%d%d%d %8s %8s %8s\n", x.timestamp - startedAt_, x.gateway, x.internet, x.http, x.dns,
                    ms(x.internetMs).constData(), ms(x.httpMs).constData(), ms(x.dnsMs).constData());
        }
        app_.reset();
        if (notifier_) {
            notifier_->terminate();
            if (!notifier_->waitForFinished(3000))
                notifier_->kill();
            notifier_->waitForFinished(3000);
        }
    }

    QString delayFile() const { return home_.file(QStringLiteral("http-delay-ms")); }
    QString notificationFile() const { return home_.file(QStringLiteral("notifications.jsonl")); }
    QString databasePath() const { return home_.file(QStringLiteral("data/Tesmar/metrics.db")); }

    std::unique_ptr<NetworkLab::Process> startServer(const QStringList &args)
    {
        auto p = lab_.start(topo_.internet, NetworkLab::labServer(), args);
        if (p && !p->waitForOutput("ready")) {
            ADD_FAILURE() << "lab server did not start: " << p->output().toStdString();
            return nullptr;
        }
        return p;
    }

    // The settings a user would make to watch this network closely: one check a second, drops after
    // two seconds, HTTP slower than 300 ms for two seconds is a dip, and every notification on.
    bool writeSettings()
    {
        AppSettings s;
        s.healthCheckInterval = 1;
        s.pingTarget = topo_.internetAddress;
        s.httpTarget = QStringLiteral("http://%1:8080/").arg(topo_.internetAddress);
        s.dnsTarget = QStringLiteral("probe.tesmar.test");
        s.dropThresholdSeconds = 2;
        s.wifiDropThresholdSeconds = 2;
        s.dnsDropThresholdSeconds = 2;
        s.httpTimeThreshold = 300;
        s.httpDipWindowSeconds = 2;
        s.notifyOnSlowHTTP = true;
        s.speedTestDownloadURL = QStringLiteral("http://%1:8080/bytes/100000").arg(topo_.internetAddress);
        s.speedTestUploadURL = QStringLiteral("http://%1:8080/upload").arg(topo_.internetAddress);
        UserDefaults defaults(home_.file(QStringLiteral("config/Tesmar/Tesmar.conf")));
        return s.save(defaults);
    }

    bool startApp()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.file(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.file(QStringLiteral("runtime")));
        env.insert(QStringLiteral("HOME"), home_.file(QStringLiteral("home")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        startedAt_ = nowSeconds();
        app_ = lab_.start(topo_.host, QStringLiteral(TESMAR_EXECUTABLE), {}, env);
        return app_ != nullptr;
    }

    // Polls `done` every 100 ms for up to `seconds`; stops early when the app has ended.
    bool waitFor(const std::function<bool()> &done, double seconds)
    {
        const double deadline = nowSeconds() + seconds;
        for (;;) {
            if (done())
                return true;
            if (nowSeconds() > deadline || (app_ && !app_->isRunning()))
                return done();
            QThread::msleep(100);
        }
    }

    std::optional<StoreReader::Event> findEvent(const QString &type, double startedAfter)
    {
        for (const auto &e : store_.events())
            if (e.type == type && e.start >= startedAfter)
                return e;
        return std::nullopt;
    }

    std::optional<StoreReader::Event> eventById(const QString &id)
    {
        for (const auto &e : store_.events())
            if (e.id == id)
                return e;
        return std::nullopt;
    }

    // A sample later than `after` in which all four probes succeeded.
    bool healthySampleAfter(double after)
    {
        for (const auto &s : store_.samplesAfter(after))
            if (s.gateway && s.internet && s.http && s.dns)
                return true;
        return false;
    }

    NetworkLab lab_;
    NetworkLab::GatewayTopology topo_;
    ScratchDir home_;
    PrivateDBus bus_;
    std::unique_ptr<QProcess> notifier_;
    std::unique_ptr<NetworkLab::Process> listener_, http_, dns_, app_;
    StoreReader store_{databasePath()};
    double startedAt_ = 0;
    QByteArray steps_; // what the test did when, for the failure report

    void step(const QString &what)
    {
        steps_ += QByteArray::number(nowSeconds() - startedAt_, 'f', 2) + ' ' + what.toUtf8() + '\n';
    }
};

TEST_F(MonitoringLabTest, RealAppDetectsEachFaultOnceStoresItWithItsEndAndNotifies)
{
    ASSERT_TRUE(writeSettings());
    ASSERT_TRUE(startApp());

    // Healthy first: the gateway (which has no web server: a refusal is an answer), the internet
    // host, HTTP and DNS all answer.
    ASSERT_TRUE(waitFor([&] { return healthySampleAfter(0); }, 30)) << "no healthy sample";
    ASSERT_TRUE(store_.events().empty()) << "event on a healthy network: " << store_.events().front().type.toStdString();

    struct Phase {
        const char *name;
        QString type;
        bool isDrop;
        std::function<bool()> disrupt;
        std::function<bool()> repair;
    };
    auto setDelay = [&](int ms) {
        QFile f(delayFile());
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QByteArray::number(ms)) > 0;
    };
    const std::vector<Phase> phases = {
        {"router-internet link cut", text(EventType::internetDrop), true, [&] { return lab_.cut(topo_.wan); },
            [&] { return lab_.restore(topo_.wan); }},
        {"host-router link cut", text(EventType::wifiDrop), true, [&] { return lab_.cut(topo_.lan); },
            [&] { return lab_.restore(topo_.lan); }},
        {"DNS server stopped", text(EventType::dnsDrop), true, [&] { return dns_->stop(); },
            [&] {
                dns_ = startServer({QStringLiteral("dns"), topo_.internetAddress});
                return dns_ != nullptr;
            }},
        // 1 s against a 300 ms threshold: a ratio above 3, severe, so it is notified.
        {"HTTP slowed to 1 s", text(EventType::httpDip), false, [&] { return setDelay(1000); },
            [&] { return QFile::remove(delayFile()); }},
    };

    std::vector<QString> issueIds;
    for (const Phase &phase : phases) {
        SCOPED_TRACE(phase.name);
        const double disruptedAt = nowSeconds();
        step(QStringLiteral("disrupt: ") + QLatin1String(phase.name));
        ASSERT_TRUE(phase.disrupt());
        std::optional<StoreReader::Event> event;
        ASSERT_TRUE(waitFor([&] { return (event = findEvent(phase.type, disruptedAt)).has_value(); }, 20))
            << "no " << phase.type.toStdString() << " was stored";
        EXPECT_FALSE(event->end) << "stored as ended when it began";
        issueIds.push_back(event->id);

        const double repairedAt = nowSeconds();
        step(QStringLiteral("repair: ") + QLatin1String(phase.name));
        ASSERT_TRUE(phase.repair());
        ASSERT_TRUE(waitFor([&] { return eventById(event->id)->end.has_value(); }, 20))
            << phase.type.toStdString() << " never ended";
        if (phase.isDrop) {
            ASSERT_TRUE(waitFor([&] { return findEvent(text(EventType::connectionRestored), repairedAt - 1).has_value(); }, 10))
                << "no Connection Restored after the " << phase.type.toStdString();
        }
        // Settled before the next fault: checks begun during the fault may still be waiting for the
        // 5-second HTTP time-out (a kept-alive connection over a cut link only times out), so the
        // fault is over for the app once a healthy sample comes after that.
        const double settledAfter = repairedAt + 5.5;
        ASSERT_TRUE(waitFor([&] { return healthySampleAfter(settledAfter); }, 25)) << "no healthy sample after the repair";
        step(QStringLiteral("settled: ") + QLatin1String(phase.name));
        // One event per fault: neither raised again while ongoing, nor by the late results of checks
        // that began before the repair.
        int same = 0;
        for (const auto &e : store_.events())
            same += e.type == phase.type && e.start >= disruptedAt;
        EXPECT_EQ(same, 1) << phase.type.toStdString() << " raised " << same << " times for one fault";
    }

    // The desktop was told about each fault and about the first restoration (later ones fall in the
    // two-minute cooldown of "Connection Restored").
    const std::set<QString> expectedTitles = {text(EventType::internetDrop), text(EventType::connectionRestored),
        text(EventType::wifiDrop), text(EventType::dnsDrop), text(EventType::httpDip)};
    auto titles = [&] {
        std::set<QString> seen;
        for (const auto &n : readNotifications(notificationFile()))
            seen.insert(n.summary);
        return seen;
    };
    EXPECT_TRUE(waitFor([&] { return std::includes(titles().begin(), titles().end(), expectedTitles.begin(), expectedTitles.end()); }, 10))
        << "notifications seen: " << QStringList(titles().begin(), titles().end()).join(QStringLiteral(", ")).toStdString();

    // Each says what happened: the title is the type, the body the event's details.
    const auto storedNow = store_.events();
    for (const auto &n : readNotifications(notificationFile())) {
        const bool matches = std::any_of(storedNow.begin(), storedNow.end(),
            [&](const StoreReader::Event &e) { return e.type == n.summary && e.details == n.body; });
        EXPECT_TRUE(matches) << "notification without a matching event: " << n.summary.toStdString() << " / "
                             << n.body.toStdString();
    }

    // Stop the app the way the session ends it.
    const double stoppedAt = nowSeconds();
    step(QStringLiteral("SIGTERM"));
    EXPECT_TRUE(app_->stop(10000)) << "tesmar ignored SIGTERM";
    EXPECT_EQ(app_->waitForExit(0), std::optional<int>(0)) << "tesmar did not end cleanly on SIGTERM";

    // Every fault is in the store once, with its start and its end, in order.
    DatabaseService database(databasePath());
    ASSERT_TRUE(database.initialize());
    const auto stored = database.loadRecentEvents(100);
    for (size_t i = 0; i < phases.size(); ++i) {
        SCOPED_TRACE(phases[i].name);
        const auto it = std::find_if(stored.begin(), stored.end(), [&](const NetworkEvent &e) {
            return uuidText(e.id) == issueIds[i];
        });
        ASSERT_NE(it, stored.end());
        EXPECT_EQ(text(it->eventType), phases[i].type);
        ASSERT_TRUE(it->endTime.has_value());
        EXPECT_GE(*it->endTime, it->startTime);
        EXPECT_GE(secondsSince1970(it->startTime), startedAt_);
        EXPECT_LE(secondsSince1970(*it->endTime), stoppedAt);
        EXPECT_GE(it->severity, Severity::moderate);
    }
    const auto restoredCount = std::count_if(stored.begin(), stored.end(),
        [](const NetworkEvent &e) { return e.eventType == EventType::connectionRestored; });
    EXPECT_EQ(restoredCount, 3) << "one restoration per drop";

    // One sample per tick: the first tick comes at start, then one a second. A tick whose probes
    // were still running at SIGTERM is the only one allowed to be missing, plus timer slack.
    const auto samples = store_.samples();
    const double span = stoppedAt - samples.first;
    const double expected = std::floor(span) + 1;
    EXPECT_GE(static_cast<double>(samples.count), expected * 0.95 - 2) << "span " << span << " s";
    EXPECT_LE(static_cast<double>(samples.count), expected + 2) << "span " << span << " s";
    // No stretch without samples longer than the slowest probe (HTTP, 5 s): the loop kept running
    // through every fault.
    const auto all = store_.samplesAfter(0);
    double longestGap = 0, gapEnd = 0;
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i].timestamp - all[i - 1].timestamp > longestGap) {
            longestGap = all[i].timestamp - all[i - 1].timestamp;
            gapEnd = all[i].timestamp;
        }
    }
    EXPECT_LT(longestGap, 7.0) << "gap ending " << gapEnd - startedAt_ << " s after start";
}

} // namespace
} // namespace tesmar::test
