// The real `tesmar` binary at its shortest interval, its HTTP check naming its host as the default
// settings do, with a resolver that is slow or silent:
//
//   host (tesmar) —— router (gateway) —— internet (TCP :80, HTTP :8080, DNS stub)
//
// Every check asks the resolver two names (the DNS check's and the web site's), and checks overlap:
// a check lasts until its lookups answer, up to their time-out of 5 s, and one starts every second.
// 1. A resolver that answers every question after 4.5 s, within the time-out: every lookup
//    succeeds with the resolver's own time, however many are under way at once; names are slow,
//    not down, and nothing is raised.
// 2. The same resolver gone silent: the outage is told as at any interval, one DNS Drop dated from
//    the first check that met it; and when it answers again the drop ends, though lookups of the
//    silent time may still hang in the resolver.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "Models/AppSettings.h"
#include "Models/EventType.h"
#include "support/LabFixture.h"

namespace tesmar::test {
namespace {

struct Sample {
    double timestamp = 0;
    bool http = false, dns = false;
    std::optional<double> dnsMs;
};

struct Event {
    QString type;
    double start = 0;
    std::optional<double> end;
};

class ShortIntervalNamesLab : public LabTest {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        AppSettings settings = gatewaySettings();
        settings.healthCheckInterval = AppSettings::minimumHealthCheckInterval;
        settings.httpTarget = QStringLiteral("http://web.tesmar.test:8080/");
        ASSERT_TRUE(saveSettings(settings));
    }

    void describeFailure() override
    {
        LabTest::describeFailure();
        std::printf("--- events (seconds since start) ---\n");
        for (const Event &e : events())
            std::printf("%8.2f %8s %s\n", e.start - startedAt_,
                e.end ? QByteArray::number(*e.end - startedAt_, 'f', 2).constData() : "-", qPrintable(e.type));
        std::printf("--- samples: time, http/dns, dns ms ---\n");
        for (const Sample &s : samples(0, secondsNow()))
            std::printf("%8.2f %d%d %8s\n", s.timestamp - startedAt_, s.http, s.dns,
                s.dnsMs ? QByteArray::number(*s.dnsMs, 'f', 1).constData() : "-");
    }

    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

    static std::optional<double> optionalNumber(const QString &text)
    {
        return text.isEmpty() ? std::nullopt : std::optional<double>(text.toDouble());
    }

    // The samples of checks started in (from, to) (seconds since 1970), oldest first.
    std::vector<Sample> samples(double from, double to)
    {
        std::vector<Sample> out;
        if (!QFileInfo::exists(storePath()))
            return out;
        const auto rows = storeShell(
            QStringLiteral("SELECT timestamp, http_success, dns_success, dns_resolution_time_ms FROM health_checks "
                           "WHERE timestamp > %1 AND timestamp < %2 ORDER BY timestamp;")
                .arg(from, 0, 'f', 6)
                .arg(to, 0, 'f', 6));
        for (const QString &row : rows.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = row.split(QLatin1Char('|'));
            if (f.size() != 4)
                continue;
            out.push_back({f[0].toDouble(), f[1] == QLatin1String("1"), f[2] == QLatin1String("1"), optionalNumber(f[3])});
        }
        return out;
    }

    std::vector<Event> events()
    {
        std::vector<Event> out;
        if (!QFileInfo::exists(storePath()))
            return out;
        const auto rows
            = storeShell(QStringLiteral("SELECT event_type, start_time, end_time FROM events ORDER BY start_time;"));
        for (const QString &row : rows.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = row.split(QLatin1Char('|'));
            if (f.size() == 3)
                out.push_back({f[0], f[1].toDouble(), optionalNumber(f[2])});
        }
        return out;
    }

    std::vector<Event> eventsOf(EventType type)
    {
        std::vector<Event> out;
        for (const Event &e : events())
            if (e.type == text(type))
                out.push_back(e);
        return out;
    }

    double startedAt_ = 0;
};

TEST_F(ShortIntervalNamesLab, AResolverThatAnswersInTimeIsSlowNotDownAndASilentOneIsStillTold)
{
    constexpr int resolverMs = 4500;
    constexpr double lookupTimeoutMs = 5000;
    ASSERT_TRUE(writeFile(dnsDelayFile(), QByteArray::number(resolverMs) + '\n'));

    // The world as made: a name takes the resolver's 4.5 s, and is found.
    const double askedAt = secondsNow();
    const NetworkLab::Result found = lab().exec(
        gateway().host, QStringLiteral("getent"), {QStringLiteral("ahosts"), QStringLiteral("web.tesmar.test")}, 30000);
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_GE(secondsNow() - askedAt, resolverMs / 1000.0);

    startedAt_ = secondsNow();
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(app()->waitForOutput("[Tesmar] Monitoring started", 60000));

    // 1. Slow names, checks overlapping: long enough for lookups to have piled up behind each other.
    holdFor(35);
    const double slowEnded = secondsNow();
    // The checks begun by now that have had their time to end.
    const std::vector<Sample> slow = samples(startedAt_, slowEnded - 11);
    ASSERT_GE(slow.size(), 15u);
    int failed = 0;
    for (const Sample &s : slow) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        if (!s.dns || !s.http)
            ++failed;
        ASSERT_TRUE(s.dnsMs);
        EXPECT_GE(*s.dnsMs, resolverMs - 50.0) << "the resolver's time";
        EXPECT_LT(*s.dnsMs, lookupTimeoutMs) << "no wait of Tesmar's own in it";
    }
    EXPECT_EQ(failed, 0) << "of " << slow.size() << " checks";
    EXPECT_TRUE(events().empty()) << "slow names are no outage";

    // 2. Silent: one DNS Drop, dated from the first check that met it.
    ASSERT_TRUE(writeFile(dnsSilenceFile(), "1\n"));
    const double silentAt = secondsNow();
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::dnsDrop).empty(); }, 30)) << "no DNS Drop";
    const Event drop = eventsOf(EventType::dnsDrop).front();
    const std::vector<Sample> met = samples(silentAt, secondsNow());
    ASSERT_FALSE(met.empty());
    EXPECT_NEAR(drop.start, met.front().timestamp, 0.001) << "dated from the first check that met it";
    holdFor(silentAt + 25 - secondsNow());

    // Answering again at once: the drop ends, and the outage was the only one.
    ASSERT_TRUE(QFile::remove(dnsSilenceFile()));
    ASSERT_TRUE(writeFile(dnsDelayFile(), "0\n"));
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::connectionRestored).empty(); }, 40)) << "never restored";
    EXPECT_TRUE(eventsOf(EventType::dnsDrop).front().end.has_value());
    QStringList types;
    for (const Event &e : events())
        types << e.type;
    EXPECT_EQ(types, (QStringList{text(EventType::dnsDrop), text(EventType::connectionRestored)}));
}

} // namespace
} // namespace tesmar::test
