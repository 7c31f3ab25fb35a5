// The real `tesmar` binary, headless, at its default interval and thresholds, monitoring a network
// that the test builds and breaks the way real networks break:
//
//   host (tesmar) —— router (gateway) —— internet (TCP :80, HTTP :8080, DNS stub)
//
// Faults are black holes, not refusals: the uplink dies without a single ICMP error, the DNS server
// reads queries and never answers, and the host's resolver keeps its default options (5 s a try,
// two tries). In turn: the router reboots (local link back first, the uplink a while later), the
// uplink drops for a little longer than the drop threshold, the DNS server falls silent as long,
// and the web server slows down. Each outage must give exactly one drop, dated within one interval
// of its start and stored within 10 s of that, and one "Connection Restored" once everything answers
// again; the store keeps one sample per tick without gaps, and the desktop is told.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include "Models/AppSettings.h"
#include "Models/EventType.h"
#include "Models/LinkWording.h"
#include "Services/DatabaseService.h"
#include "Services/HealthCheckService.h"
#include "Utilities/Date.h"
#include "Utilities/Uuid.h"
#include "support/LabFixture.h"

namespace tesmar::test {
namespace {

// When the last SYN of a handshake goes out before a probe of `within` seconds gives up. The
// kernel resends a lost SYN after a second; for its first `linear` resends it keeps waiting a
// second (net.ipv4.tcp_syn_linear_timeouts, on kernels that have it), then it doubles the wait.
double lastHandshakeRetry(int linear, double within)
{
    double at = 0;
    double wait = 1;
    double last = 0;
    for (int resend = 1;; ++resend) {
        at += wait;
        if (at >= within)
            return last;
        last = at;
        if (resend > linear)
            wait *= 2;
    }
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

    // Every sample's timestamp, in the order the rows were written.
    std::vector<double> timestampsInStoreOrder()
    {
        std::vector<double> out;
        query("SELECT timestamp FROM health_checks ORDER BY rowid", [&](sqlite3_stmt *st) {
            out.push_back(sqlite3_column_double(st, 0));
        });
        return out;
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

class MonitoringLabTest : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        // The SYN schedule of the app's namespace, which tells when a check can still get through.
        const auto linear = lab().exec(gateway().host, QStringLiteral("cat"),
            {QStringLiteral("/proc/sys/net/ipv4/tcp_syn_linear_timeouts")});
        const int linearResends = linear.exitCode == 0 ? linear.output.trimmed().toInt() : 0;
        handshakeRetry_ = lastHandshakeRetry(linearResends, HealthCheckService::internetTimeout);

        // The desktop: a session bus of our own with a notification server on it.
        ASSERT_TRUE(startBus());
        ASSERT_TRUE(startNotifier());
    }

    void describeFailure() override
    {
        LabTest::describeFailure();
        if (!app())
            return;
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

    // The defaults, pointed at the lab: the interval, the thresholds and the resolver as a new user
    // has them. Slow-HTTP notifications are a preference this user turned on.
    bool writeSettings(const std::function<void(AppSettings &)> &adjust = {})
    {
        AppSettings s = gatewaySettings();
        s.notifyOnSlowHTTP = true;
        if (adjust)
            adjust(s);
        return saveSettings(s);
    }

    bool startApp()
    {
        startedAt_ = secondsNow();
        return LabTest::startApp();
    }

    // Polls `done` every 100 ms for up to `seconds`, noting when each event first appears in the
    // store; stops early when the app has ended.
    bool waitFor(const std::function<bool()> &done, double seconds)
    {
        const double deadline = secondsNow() + seconds;
        for (;;) {
            watch();
            if (done())
                return true;
            if (secondsNow() > deadline || (app() && !app()->isRunning()))
                return done();
            QThread::msleep(100);
        }
    }

    // Keeps watching the store until `when`.
    void holdUntil(double when)
    {
        waitFor([&] { return secondsNow() >= when; }, when - secondsNow() + 1);
    }

    // When each stored event was first seen (seconds since 1970), by id.
    void watch()
    {
        const double now = secondsNow();
        for (const auto &e : store_.events())
            firstSeen_.try_emplace(e.id, now);
    }

    std::vector<StoreReader::Event> eventsSince(const QString &type, double since)
    {
        std::vector<StoreReader::Event> out;
        for (const auto &e : store_.events())
            if (e.type == type && e.start >= since)
                out.push_back(e);
        return out;
    }

    // An outage of one kind: `disrupt`, hold it `seconds`, `repair`, then wait until the app has
    // judged every check of it (a healthy sample of a check started after the repair, and the
    // restoration when a drop was raised). Returns when it began and was repaired.
    struct Outage {
        double begun = 0;
        double repaired = 0;
    };
    Outage holdOutage(const QString &name, double seconds, const std::function<bool()> &disrupt,
        const std::function<bool()> &repair, bool expectRestoration)
    {
        // The hardest moment for the app: just after a check began, so the first check that
        // meets the outage comes a whole interval into it.
        const double newest = store_.samples().last;
        QDeadlineTimer tick(static_cast<qint64>((interval_ + 1) * 1000));
        while (store_.samples().last == newest && !tick.hasExpired())
            QThread::msleep(10);
        Outage o;
        o.begun = secondsNow();
        step(QStringLiteral("disrupt: ") + name);
        EXPECT_TRUE(disrupt());
        holdUntil(o.begun + seconds);
        o.repaired = secondsNow();
        step(QStringLiteral("repair: ") + name);
        EXPECT_TRUE(repair());
        // A short outage is told only after it is over: its last failing checks report at their
        // deadline, and the samples after them wait their turn.
        EXPECT_TRUE(waitFor(
            [&] {
                return healthySampleAfter(o.repaired)
                    && (!expectRestoration || !eventsSince(text(EventType::connectionRestored), o.begun).empty());
            },
            25))
            << name.toStdString() << ": not settled after the repair";
        step(QStringLiteral("settled: ") + name);
        return o;
    }

    // The one drop of `type` an outage gave, with its start within one interval of the outage's
    // start and stored within 10 s of its own start; and one restoration after the repair.
    std::optional<StoreReader::Event> expectOneDrop(const QString &type, const Outage &o)
    {
        const auto drops = eventsSince(type, o.begun);
        EXPECT_EQ(drops.size(), 1u) << type.toStdString() << " raised " << drops.size() << " times";
        if (drops.empty())
            return std::nullopt;
        const StoreReader::Event &drop = drops.front();
        const double startDelay = drop.start - o.begun;
        const double detectedAfter = firstSeen_.at(drop.id) - drop.start;
        std::printf("[lab] %s: starts %.2f s after the outage, stored %.2f s after its start\n", qPrintable(type),
            startDelay, detectedAfter);
        EXPECT_LE(startDelay, interval_ + 0.3) << "the drop starts later than the first check of the outage";
        // The store is read every 100 ms.
        EXPECT_LE(detectedAfter, 10.3) << "stored too long after it began";
        EXPECT_TRUE(drop.end && *drop.end >= drop.start) << "never ended";

        const auto restorations = eventsSince(text(EventType::connectionRestored), o.begun);
        EXPECT_EQ(restorations.size(), 1u) << "restorations after one " << type.toStdString();
        for (const auto &r : restorations)
            EXPECT_GE(r.start, o.repaired - handshakeRetry_ - 0.05) << "restored before the repair";
        return drop;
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

    StoreReader store_{storePath()};
    std::map<QString, double> firstSeen_;
    const double interval_ = AppSettings().healthCheckInterval;
    // A check begun this long before a repair can still get through everything: the last time its
    // TCP handshake resends a SYN within the ping's time-out (answers after it count as failures).
    double handshakeRetry_ = 1;
    double startedAt_ = 0;
    QByteArray steps_; // what the test did when, for the failure report

    void step(const QString &what)
    {
        steps_ += QByteArray::number(secondsNow() - startedAt_, 'f', 2) + ' ' + what.toUtf8() + '\n';
    }
};

TEST_F(MonitoringLabTest, RealAppTellsTheTruthAboutBlackHoleOutagesAtItsDefaults)
{
    ASSERT_TRUE(writeSettings());
    ASSERT_TRUE(startApp());

    // Healthy first: the gateway (which has no web server: a refusal is an answer), the internet
    // host, HTTP and DNS all answer.
    ASSERT_TRUE(waitFor([&] { return healthySampleAfter(0); }, 30)) << "no healthy sample";
    ASSERT_TRUE(store_.events().empty()) << "event on a healthy network: " << store_.events().front().type.toStdString();

    const QString internet = QStringLiteral("10.231.2.0/24");
    const QString wifiDrop = text(EventType::wifiDrop), internetDrop = text(EventType::internetDrop),
                  dnsDrop = text(EventType::dnsDrop), restored = text(EventType::connectionRestored);
    std::vector<std::pair<QString, QString>> faults; // id, type

    {
        // The router reboots: both its links go; the local one comes back first, the uplink 12 s
        // later. One Wi-Fi drop, one internet drop, and the connection is restored once, when the
        // uplink is back, not when the router answers again.
        SCOPED_TRACE("router reboot");
        const double down = secondsNow();
        step(QStringLiteral("router reboot: local link and uplink down"));
        ASSERT_TRUE(lab().blackHole(gateway().router, internet));
        ASSERT_TRUE(lab().cut(gateway().lan));
        holdUntil(down + 6);
        const double lanBack = secondsNow();
        step(QStringLiteral("router reboot: local link back"));
        ASSERT_TRUE(lab().restore(gateway().lan));
        holdUntil(lanBack + 12);
        EXPECT_TRUE(eventsSince(restored, down).empty()) << "restored while the uplink was still down";
        const double uplinkBack = secondsNow();
        step(QStringLiteral("router reboot: uplink back"));
        ASSERT_TRUE(lab().clearBlackHole(gateway().router, internet));
        ASSERT_TRUE(waitFor([&] { return !eventsSince(restored, down).empty() && healthySampleAfter(uplinkBack); }, 25))
            << "no restoration after the reboot";
        step(QStringLiteral("settled: router reboot"));

        const auto wifiDrops = eventsSince(wifiDrop, down);
        ASSERT_EQ(wifiDrops.size(), 1u);
        EXPECT_LE(wifiDrops[0].start - down, interval_ + 0.3);
        EXPECT_LE(firstSeen_.at(wifiDrops[0].id) - wifiDrops[0].start, 10.3);
        EXPECT_TRUE(wifiDrops[0].end && *wifiDrops[0].end <= uplinkBack) << "ends when the router answers";
        const auto internetDrops = eventsSince(internetDrop, down);
        ASSERT_EQ(internetDrops.size(), 1u);
        EXPECT_GE(internetDrops[0].start, lanBack) << "the internet is judged once the router answers";
        EXPECT_LE(internetDrops[0].start - lanBack, interval_ + 0.3);
        EXPECT_LE(firstSeen_.at(internetDrops[0].id) - internetDrops[0].start, 10.3);
        EXPECT_LT(firstSeen_.at(internetDrops[0].id), uplinkBack) << "stored as ongoing while it lasted";
        const auto restorations = eventsSince(restored, down);
        ASSERT_EQ(restorations.size(), 1u) << "one restoration per outage";
        EXPECT_GE(restorations[0].start, uplinkBack - handshakeRetry_ - 0.05);
        EXPECT_GE(firstSeen_.at(restorations[0].id), uplinkBack);
        // The first restoration of the run: outside its cooldown, so the desktop hears it.
        EXPECT_TRUE(waitFor(
            [&] {
                for (const auto &n : notifier().notifications())
                    if (n.summary == restored && n.body == restorations[0].details)
                        return true;
                return false;
            },
            5))
            << "the restoration after the reboot was not notified";
        faults.emplace_back(wifiDrops[0].id, wifiDrop);
        faults.emplace_back(internetDrops[0].id, internetDrop);
    }

    // Longer than the threshold (5 s) by one interval and the last resend of a TCP handshake within
    // the ping's time-out: the shortest black-hole outage that every phase of the checks sees failing
    // long enough (a check begun just before the repair gets through with that resend).
    const double shortOutage = AppSettings().dropThresholdSeconds + interval_ + handshakeRetry_;
    {
        SCOPED_TRACE("uplink black hole");
        const Outage o = holdOutage(QStringLiteral("uplink black hole"), shortOutage,
            [&] { return lab().blackHole(gateway().router, internet); },
            [&] { return lab().clearBlackHole(gateway().router, internet); }, true);
        if (const auto drop = expectOneDrop(internetDrop, o))
            faults.emplace_back(drop->id, internetDrop);
    }
    {
        SCOPED_TRACE("DNS server silent");
        const Outage o = holdOutage(QStringLiteral("DNS server silent"), shortOutage,
            [&] {
                QFile f(dnsSilenceFile());
                return f.open(QIODevice::WriteOnly);
            },
            [&] { return QFile::remove(dnsSilenceFile()); }, true);
        if (const auto drop = expectOneDrop(dnsDrop, o))
            faults.emplace_back(drop->id, dnsDrop);
        EXPECT_TRUE(eventsSince(internetDrop, o.begun).empty()) << "a silent DNS server is not an internet drop";
    }
    {
        // 4.5 s against the 2-s threshold: a ratio above 2, moderate, so it is notified; the dip
        // needs 10 s of slow answers.
        SCOPED_TRACE("slow web server");
        const double slowed = secondsNow();
        step(QStringLiteral("disrupt: HTTP slowed to 4.5 s"));
        QFile f(httpDelayFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write("4500") > 0);
        f.close();
        std::optional<StoreReader::Event> dip;
        ASSERT_TRUE(waitFor(
            [&] {
                const auto dips = eventsSince(text(EventType::httpDip), slowed);
                if (!dips.empty())
                    dip = dips.front();
                return dip.has_value();
            },
            30))
            << "no HTTP Dip was stored";
        EXPECT_FALSE(dip->end) << "stored as ended when it began";
        const double repaired = secondsNow();
        step(QStringLiteral("repair: HTTP fast again"));
        ASSERT_TRUE(QFile::remove(httpDelayFile()));
        ASSERT_TRUE(waitFor([&] { return healthySampleAfter(repaired) && eventById(dip->id)->end.has_value(); }, 25))
            << "the HTTP Dip never ended";
        EXPECT_EQ(eventsSince(text(EventType::httpDip), slowed).size(), 1u);
        faults.emplace_back(dip->id, text(EventType::httpDip));
    }

    // The desktop was told about each fault and about the restorations that followed a notified one
    // (the others fall in the two-minute cooldown of "Connection Restored"). The lab's host is
    // wired: the loss of its router is told in the words of a wired link, while the store keeps the
    // stored type and details.
    const auto wired = LinkWording::Link::wired;
    const std::set<QString> expectedTitles = {text(EventType::internetDrop), text(EventType::connectionRestored),
        QStringLiteral("Local Network Drop"), text(EventType::dnsDrop), text(EventType::httpDip)};
    auto titles = [&] {
        std::set<QString> seen;
        for (const auto &n : notifier().notifications())
            seen.insert(n.summary);
        return seen;
    };
    EXPECT_TRUE(waitFor([&] { return std::includes(titles().begin(), titles().end(), expectedTitles.begin(), expectedTitles.end()); }, 10))
        << "notifications seen: " << QStringList(titles().begin(), titles().end()).join(QStringLiteral(", ")).toStdString();

    // Each says what happened: the title is the type, the body the event's details, in the link's words.
    const auto storedNow = store_.events();
    for (const auto &n : notifier().notifications()) {
        const bool matches = std::any_of(storedNow.begin(), storedNow.end(), [&](const StoreReader::Event &e) {
            const std::optional<EventType> type = fromText<EventType>(e.type);
            if (!type)
                return false;
            NetworkEvent event;
            event.eventType = *type;
            event.details = e.details;
            return LinkWording::eventTitle(*type, wired) == n.summary && LinkWording::eventDetails(event, wired) == n.body;
        });
        EXPECT_TRUE(matches) << "notification without a matching event: " << n.summary.toStdString() << " / "
                             << n.body.toStdString();
    }

    // Stop the app the way the session ends it.
    const double stoppedAt = secondsNow();
    step(QStringLiteral("SIGTERM"));
    EXPECT_TRUE(app()->stop(10000)) << "tesmar ignored SIGTERM";
    EXPECT_EQ(app()->waitForExit(0), std::optional<int>(0)) << "tesmar did not end cleanly on SIGTERM";

    // Every fault is in the store once, with its start and its end.
    DatabaseService database(storePath());
    ASSERT_TRUE(database.initialize());
    const auto stored = database.loadRecentEvents(100);
    for (const auto &[id, type] : faults) {
        SCOPED_TRACE(type.toStdString());
        const auto it = std::find_if(stored.begin(), stored.end(), [&](const NetworkEvent &e) { return uuidText(e.id) == id; });
        ASSERT_NE(it, stored.end());
        EXPECT_EQ(text(it->eventType), type);
        ASSERT_TRUE(it->endTime.has_value());
        EXPECT_GE(*it->endTime, it->startTime);
        EXPECT_GE(secondsSince1970(it->startTime), startedAt_);
        EXPECT_LE(secondsSince1970(*it->endTime), stoppedAt);
        EXPECT_GE(it->severity, Severity::moderate);
    }
    const auto restoredCount = std::count_if(stored.begin(), stored.end(),
        [](const NetworkEvent &e) { return e.eventType == EventType::connectionRestored; });
    EXPECT_EQ(restoredCount, 3) << "one restoration per outage";

    // One sample per tick: the first tick comes at start, then one an interval. Ticks whose probes
    // were still running at SIGTERM may be missing, plus timer slack.
    const auto samples = store_.samples();
    const double span = stoppedAt - samples.first;
    const double expected = std::floor(span / interval_) + 1;
    EXPECT_GE(static_cast<double>(samples.count), expected * 0.95 - 2) << "span " << span << " s";
    EXPECT_LE(static_cast<double>(samples.count), expected + 2) << "span " << span << " s";
    // Stored in the order their checks started, each stamped with that moment, so no stretch
    // without samples is longer than the interval plus the probes' deadline, whatever the faults.
    const auto inStoreOrder = store_.timestampsInStoreOrder();
    ASSERT_EQ(static_cast<qint64>(inStoreOrder.size()), samples.count);
    double longestGap = 0, gapEnd = 0;
    for (size_t i = 1; i < inStoreOrder.size(); ++i) {
        EXPECT_GT(inStoreOrder[i], inStoreOrder[i - 1]) << "sample " << i << " stored out of order";
        if (inStoreOrder[i] - inStoreOrder[i - 1] > longestGap) {
            longestGap = inStoreOrder[i] - inStoreOrder[i - 1];
            gapEnd = inStoreOrder[i];
        }
    }
    std::printf("[lab] largest gap between stored samples: %.2f s\n", longestGap);
    EXPECT_LE(longestGap, interval_ + 5.0) << "gap ending " << gapEnd - startedAt_ << " s after start";
}

// A user who checks every second: the uplink dies for a while, and well within two minutes of its
// all-clear the router goes. Each outage is told once, as the desktop shows it, and each ends with
// an all-clear that takes the place of its notice; then the user pauses monitoring and the status
// says so.
TEST_F(MonitoringLabTest, EveryOutageIsToldOnceAndEndsWithAnAllClearThatReplacesItsNotice)
{
    ASSERT_TRUE(writeSettings([](AppSettings &s) { s.healthCheckInterval = 1; }));
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(waitFor([&] { return healthySampleAfter(0); }, 30)) << "no healthy sample";

    const QString restored = text(EventType::connectionRestored);
    const auto records = [&] { return notifier().records(); };
    const auto restorationsToldAfter = [&](std::size_t first) {
        const auto all = records();
        return std::count_if(all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end(),
            [&](const QJsonObject &n) { return n.value(QStringLiteral("summary")).toString() == restored; });
    };
    // An outage: disrupt, hold it, repair, and wait until its restoration has been stored and told.
    // Returns the index of its first notification.
    const auto outage = [&](const QString &name, const std::function<bool()> &disrupt,
                            const std::function<bool()> &repair) -> std::size_t {
        const std::size_t first = records().size();
        const double begun = secondsNow();
        step(QStringLiteral("disrupt: ") + name);
        EXPECT_TRUE(disrupt());
        holdUntil(begun + 10);
        const double repaired = secondsNow();
        step(QStringLiteral("repair: ") + name);
        EXPECT_TRUE(repair());
        EXPECT_TRUE(waitFor(
            [&] { return healthySampleAfter(repaired) && !eventsSince(restored, begun).empty(); }, 30))
            << name.toStdString() << ": not restored";
        EXPECT_TRUE(waitFor([&] { return restorationsToldAfter(first) > 0; }, 10))
            << name.toStdString() << ": the all-clear was not told";
        step(QStringLiteral("settled: ") + name);
        return first;
    };

    const std::size_t uplink = outage(QStringLiteral("uplink black hole"),
        [&] { return lab().blackHole(gateway().router, QStringLiteral("10.231.2.0/24")); },
        [&] { return lab().clearBlackHole(gateway().router, QStringLiteral("10.231.2.0/24")); });
    const double firstAllClear = secondsNow();
    const std::size_t router = outage(QStringLiteral("router gone"), [&] { return lab().cut(gateway().lan); },
        [&] { return lab().restore(gateway().lan); });
    ASSERT_LT(secondsNow() - firstAllClear, 120) << "the router went too late to fall in the all-clear's cooldown";
    const std::size_t end = records().size();

    struct Expected {
        const char *name;
        std::size_t first, last;
        QString drop;
    };
    const Expected outages[] = {
        {"uplink", uplink, router, text(EventType::internetDrop)},
        // The lab's host is wired: the router's loss is told in a wired link's words.
        {"router", router, end, LinkWording::eventTitle(EventType::wifiDrop, LinkWording::Link::wired)},
    };
    const auto all = records();
    for (const QJsonObject &n : all) {
        const QString summary = n.value(QStringLiteral("summary")).toString();
        SCOPED_TRACE(summary.toStdString());
        const QJsonObject hints = n.value(QStringLiteral("hints")).toObject();
        EXPECT_EQ(n.value(QStringLiteral("app_icon")).toString(), QStringLiteral("tesmar"));
        EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tesmar"));
        const bool drop = summary.endsWith(QStringLiteral(" Drop"));
        EXPECT_EQ(hints.value(QStringLiteral("urgency")).toInt(-1), drop ? 2 : 1);
        EXPECT_TRUE(n.value(QStringLiteral("actions")).toArray().contains(QStringLiteral("default")))
            << "a click opens the dashboard";
    }
    for (const Expected &o : outages) {
        SCOPED_TRACE(o.name);
        std::vector<QJsonObject> drops, restorations;
        for (std::size_t i = o.first; i < o.last; ++i) {
            const QString summary = all[i].value(QStringLiteral("summary")).toString();
            if (summary.endsWith(QStringLiteral(" Drop")))
                drops.push_back(all[i]);
            else if (summary == restored)
                restorations.push_back(all[i]);
        }
        ASSERT_EQ(drops.size(), 1u) << "one drop notice per outage";
        EXPECT_EQ(drops[0].value(QStringLiteral("summary")).toString(), o.drop);
        ASSERT_EQ(restorations.size(), 1u) << "one all-clear per outage";
        // The all-clear takes the place of the drop's notice: the server gives it the same id.
        const qint64 dropId = drops[0].value(QStringLiteral("id")).toInteger();
        EXPECT_NE(dropId, 0);
        EXPECT_EQ(restorations[0].value(QStringLiteral("replaces_id")).toInteger(), dropId);
        EXPECT_EQ(restorations[0].value(QStringLiteral("id")).toInteger(), dropId);
    }

    // The user pauses monitoring: the status says so.
    const auto call = [&](const QString &method, const QVariantList &arguments = {}) {
        return callAction(method, arguments, 30000);
    };
    // The history tells the router's loss in the wired link's words too, as the samples taken before
    // the cable's route went name the link.
    const QDBusMessage recent = call(QStringLiteral("GetRecentEvents"), {20});
    ASSERT_EQ(recent.type(), QDBusMessage::ReplyMessage) << recent.errorMessage().toStdString();
    const QString history = recent.arguments().value(0).toString();
    EXPECT_TRUE(history.contains(QStringLiteral("\u2022 Local Network Drop at "))) << history.toStdString();
    EXPECT_FALSE(history.contains(QStringLiteral("Wi-Fi"))) << history.toStdString();

    const QDBusMessage paused = call(QStringLiteral("SetMonitoring"), {false});
    ASSERT_EQ(paused.type(), QDBusMessage::ReplyMessage) << paused.errorMessage().toStdString();
    EXPECT_EQ(paused.arguments(), (QVariantList{false}));
    const QDBusMessage status = call(QStringLiteral("GetNetworkStatus"));
    ASSERT_EQ(status.type(), QDBusMessage::ReplyMessage) << status.errorMessage().toStdString();
    const QVariantMap entity = qdbus_cast<QVariantMap>(status.arguments().value(0));
    EXPECT_EQ(entity.value(QStringLiteral("isMonitoring")), QVariant(false));
    EXPECT_EQ(entity.value(QStringLiteral("title")).toString(), QStringLiteral("Monitoring Paused"));
}

} // namespace
} // namespace tesmar::test
