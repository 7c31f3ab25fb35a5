// tesmar-make-demo-store: prepares a user's Tesmar files for screenshots and manual runs.
//
//   tesmar-make-demo-store [--days N] [--seed N] [key=value ...]
//
// Writes, under the XDG folders of the environment (run it with the same XDG_CONFIG_HOME and
// XDG_DATA_HOME as the app):
//   - the settings document, with every key=value given (for example pingTarget=10.231.2.2), so
//     the app probes lab hosts and never a public address;
//   - a fresh store holding N days (default 7) of health checks: one sample a minute, and one
//     every 2 s in the last hour, with an evening rush, short outages, DNS failures and latency
//     spikes; the events those would have raised, each with its start and end; and two speed
//     tests a day, one of them failed.
// The data is made up and the same for the same seed.

#include <optional>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include "Models/AppSettings.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"
#include "Models/SpeedTestResult.h"
#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"
#include "State/StoredSettings.h"
#include "Services/DatabaseService.h"
#include "Utilities/Date.h"

using namespace tesmar;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: tesmar-make-demo-store [--days N] [--seed N] [setting=value ...]\n");
    return 64;
}

bool writeSettings(const QStringList &pairs)
{
    QJsonObject document = AppSettings{}.toJson();
    for (const QString &pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(eq);
        const QString value = pair.mid(eq + 1);
        if (eq <= 0 || !document.contains(key)) {
            std::fprintf(stderr, "unknown setting: %s\n", qPrintable(pair));
            return false;
        }
        const QJsonValue current = document.value(key);
        if (current.isBool())
            document.insert(key, value == QLatin1String("true") || value == QLatin1String("1"));
        else if (current.isDouble())
            document.insert(key, value.toDouble());
        else
            document.insert(key, value);
    }
    UserDefaults defaults;
    return StoredSettings::storeAll(AppSettings::fromJson(document), defaults);
}

// An outage, a DNS failure or a slow spell: [start, end) in seconds since 1970.
struct Incident {
    double start;
    double end;
    EventType type;
    Severity severity;
    LikelyCause cause;
    QString details;
    std::optional<double> trigger; // drops carry none
    double threshold;
};

class Generator {
public:
    Generator(double now, double days, unsigned seed) : now_(now), start_(now - days * 86400.0), random_(seed) {}

    std::vector<Incident> incidents()
    {
        std::vector<Incident> list;
        const double days = (now_ - start_) / 86400.0;
        // Each day one or two incidents, at varied hours; the newest ends 14 minutes ago.
        for (int day = 0; day < static_cast<int>(std::ceil(days)); ++day) {
            const double dayStart = start_ + day * 86400.0;
            const int count = 1 + static_cast<int>(uniform(0, 2.2));
            for (int i = 0; i < count; ++i) {
                const double at = dayStart + uniform(0.1, 0.95) * 86400.0;
                if (at > now_ - 3600)
                    continue;
                list.push_back(make(at, static_cast<int>(uniform(0, 6))));
            }
        }
        list.push_back(make(now_ - 14 * 60, 3)); // a recent latency dip
        std::sort(list.begin(), list.end(), [](const Incident &a, const Incident &b) { return a.start < b.start; });
        return list;
    }

    NetworkMetric sample(double t, const std::vector<Incident> &incidents)
    {
        NetworkMetric m;
        m.id = QUuid::createUuid();
        m.timestamp = dateFromSecondsSince1970(t);
        m.interfaceName = QStringLiteral("eth0");
        m.localIP = QStringLiteral("10.231.1.2");
        m.gatewayIP = QStringLiteral("10.231.1.1");
        m.gatewayReachable = true;
        m.internetReachable = true;
        m.dnsSuccess = true;
        m.httpSuccess = true;
        m.httpStatusCode = 200;

        // The evening rush: latency rises from 17:00 to 23:00 local time.
        const double hour = std::fmod(t / 3600.0 + 1.0, 24.0);
        const double rush = std::exp(-std::pow((hour - 20.5) / 2.2, 2));
        m.gatewayLatencyMs = 1.2 + std::abs(normal(0, 0.6));
        m.internetLatencyMs = 14 + 22 * rush + std::abs(normal(0, 3 + 6 * rush));
        m.packetLossPercent = uniform(0, 1) < 0.01 + 0.03 * rush ? 50 : 0;
        m.httpResponseTimeMs = 90 + 140 * rush + std::abs(normal(0, 25));
        m.dnsResolutionTimeMs = 4 + std::abs(normal(0, 3));
        m.jitterMs = 1.5 + std::abs(normal(0, 1.5 + 3 * rush));

        for (const Incident &incident : incidents) {
            if (t < incident.start || t >= incident.end)
                continue;
            switch (incident.type) {
            case EventType::internetDrop:
                m.internetReachable = false;
                m.httpSuccess = false;
                m.internetLatencyMs.reset();
                m.httpStatusCode.reset();
                m.httpResponseTimeMs = 5000;
                m.packetLossPercent = 50;
                break;
            case EventType::wifiDrop:
                m.gatewayReachable = false;
                m.internetReachable = false;
                m.httpSuccess = false;
                m.dnsSuccess = false;
                m.gatewayLatencyMs.reset();
                m.internetLatencyMs.reset();
                m.httpStatusCode.reset();
                m.httpResponseTimeMs.reset();
                m.dnsResolutionTimeMs.reset();
                m.packetLossPercent = 100;
                break;
            case EventType::dnsDrop:
                m.dnsSuccess = false;
                m.dnsResolutionTimeMs.reset();
                break;
            case EventType::latencyDip: *m.internetLatencyMs += 140 + uniform(0, 120); break;
            case EventType::packetLossDip: m.packetLossPercent = 50; break;
            case EventType::httpDip: m.httpResponseTimeMs = 2400 + uniform(0, 1500); break;
            case EventType::connectionRestored: break;
            }
        }
        return m;
    }

    std::vector<SpeedTestResult> speedTests()
    {
        std::vector<SpeedTestResult> list;
        for (double t = start_ + 9.5 * 3600; t < now_ - 1800; t += 12 * 3600 + uniform(-1800, 1800)) {
            SpeedTestResult r;
            r.id = QUuid::createUuid();
            r.timestamp = dateFromSecondsSince1970(t);
            r.trigger = list.size() % 5 == 3 ? SpeedTestTrigger::scheduled : SpeedTestTrigger::manual;
            r.serverName = QStringLiteral("Lab speed server");
            r.serverLocation = QStringLiteral("10.231.2.2");
            if (list.size() == 6) {
                r.success = false;
                r.errorMessage = QStringLiteral("Download timed out");
                r.testDurationSeconds = 30.4;
            } else {
                const double hour = std::fmod(t / 3600.0 + 1.0, 24.0);
                const double rush = std::exp(-std::pow((hour - 20.5) / 2.2, 2));
                r.success = true;
                r.downloadSpeedMbps = 310 - 140 * rush + normal(0, 18);
                r.uploadSpeedMbps = 38 - 9 * rush + normal(0, 3);
                r.latencyMs = 15 + 18 * rush + std::abs(normal(0, 2));
                r.jitterMs = 1.5 + std::abs(normal(0, 1.2));
                r.testDurationSeconds = 6.5 + uniform(0, 3);
            }
            list.push_back(r);
        }
        return list;
    }

private:
    Incident make(double at, int kind)
    {
        switch (kind) {
        case 0: {
            const double length = uniform(40, 240);
            return {at, at + length, EventType::internetDrop, Severity::severe, LikelyCause::isp,
                QStringLiteral("Internet unreachable while local network is connected"), std::nullopt, 5};
        }
        case 1: {
            const double length = uniform(8, 60);
            return {at, at + length, EventType::wifiDrop, Severity::critical, LikelyCause::wifiLink,
                QStringLiteral("Wi-Fi connection to router lost"), std::nullopt, 3};
        }
        case 2: {
            const double length = uniform(10, 90);
            return {at, at + length, EventType::dnsDrop, Severity::moderate, LikelyCause::dns,
                QStringLiteral("DNS resolution failing"), std::nullopt, 5};
        }
        case 3: {
            const double length = uniform(60, 420);
            const double latency = 180 + uniform(0, 140);
            return {at, at + length, EventType::latencyDip, Severity::moderate, LikelyCause::isp,
                QStringLiteral("Latency exceeded 120ms for 10 seconds"), latency, 120};
        }
        case 4: {
            const double length = uniform(40, 200);
            return {at, at + length, EventType::packetLossDip, Severity::moderate, LikelyCause::wifiLink,
                QStringLiteral("Packet loss exceeded 3% over 30 seconds"), 8.3, 3};
        }
        default: {
            const double length = uniform(30, 180);
            return {at, at + length, EventType::httpDip, Severity::minor, LikelyCause::remoteSite,
                QStringLiteral("HTTP response time exceeded 2000ms"), 2840, 2000};
        }
        }
    }

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    double normal(double mean, double deviation) { return std::normal_distribution<double>(mean, deviation)(random_); }

    double now_;
    double start_;
    std::mt19937 random_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double days = 7;
    unsigned seed = 42;
    QStringList settings;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--days") && i + 1 < args.size())
            days = args[++i].toDouble();
        else if (args[i] == QLatin1String("--seed") && i + 1 < args.size())
            seed = args[++i].toUInt();
        else if (args[i].contains(QLatin1Char('=')))
            settings << args[i];
        else
            return usage();
    }
    if (!(days > 0 && days <= 90))
        return usage();
    if (!writeSettings(settings))
        return 1;

    const QString path = AppPaths::databasePath();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    DatabaseService store(path);
    if (!store.initialize())
        return 1;

    const double now = secondsSince1970(systemNow());
    Generator generator(now, days, seed);
    const std::vector<Incident> incidents = generator.incidents();
    long long samples = 0;
    for (double t = now - days * 86400.0; t < now - 3600; t += 60, ++samples)
        store.saveMetric(generator.sample(t, incidents));
    for (double t = now - 3600; t < now - 2; t += 2, ++samples)
        store.saveMetric(generator.sample(t, incidents));

    for (const Incident &incident : incidents) {
        NetworkEvent event;
        event.id = QUuid::createUuid();
        event.startTime = dateFromSecondsSince1970(incident.start);
        event.endTime = dateFromSecondsSince1970(incident.end);
        event.eventType = incident.type;
        event.severity = incident.severity;
        event.likelyCause = incident.cause;
        event.details = incident.details;
        event.triggerValue = incident.trigger;
        event.thresholdValue = incident.threshold;
        store.saveEvent(event);
    }
    const std::vector<SpeedTestResult> tests = generator.speedTests();
    for (const SpeedTestResult &test : tests)
        store.saveSpeedTest(test);

    std::printf("%s: %lld samples, %zu events, %zu speed tests\n", qPrintable(path), samples, incidents.size(),
        tests.size());
    return 0;
}
