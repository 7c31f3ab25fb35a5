// The real `tesmar` binary, headless, at its default interval and thresholds, on networks unlike the
// lab's home network, where what it records must still be true:
//
//   host (tesmar) —— router (gateway) —— internet (TCP :80, HTTP :8080, DNS stub)
//
// 1. A router that forwards every packet but ignores connections to its own addresses (nothing
//    listens, and its refusals are dropped), as the host of a virtual machine, a cloud network's
//    router or a router whose own ports are filtered does. Traffic crosses it, so it is there: no
//    lost packets, no drop, no dip, connected. When it is really gone (its cable out) or nothing
//    crosses it (its uplink dead), that is still told.
// 2. A resolver that fails, silent or answering SERVFAIL or REFUSED, while the internet answers,
//    with an HTTP check that names its host as the default settings do: already failing when
//    Tesmar starts, or from a moment while it runs (when an open HTTP connection could hide it).
//    Either way one name outage: one DNS Drop with its end, and nothing else; the samples, the
//    status, the popover's words and the provider report say the same whenever it began.
// 3. A resolver that answers every question, but only after 2.5 s, while the site answers at once
//    (or in 3 s, slow itself): the site's response times are its own, no lookup in them, and the
//    lookup takes nothing from the time the site has to answer.
// 4. An HTTP target whose host does not exist (the resolver answers "no such name", or that the
//    name has no address) while the DNS target resolves: names work, the site failed. One Internet
//    Drop with its cause "Remote Site", ended when the name is back; no DNS Drop.
// 5. A network without IPv4: the router announces itself on the link from fe80::1, the host forms
//    its address in the router's prefix, and the internet, its names (AAAA) and HTTP all answer
//    over IPv6; the ping target is an IPv6 address. It is a network, connected, with nothing to
//    tell, and its router reached over its link; when the router is gone or its uplink dead, that
//    is told.
// 6. Policy routing by port: TCP to port 443 leaves by a second router while the default router
//    answers nothing at all, not even address resolution (its address still configured). The
//    internet probe's traffic went the other way, so it proves nothing about the default router:
//    that router is unreachable.
// 7. The router that ignores connections to itself, as its uplink goes down (it stays on the link,
//    answers address resolution and sends "unreachable" back for what it cannot forward) and as it
//    leaves the link (its address gone, no answer to address resolution): the same records as a
//    router that answers on its ports gives, an Internet Drop blamed on the provider, then a Local
//    Network Drop from the first check that meets the router gone.
// 8. The same router under a full tunnel, routed as wg-quick routes one (every packet into the
//    tunnel but the tunnel's own, which carry its mark): the internet, its names and HTTP answer
//    through the tunnel, the router through nothing but its answers on the link. It is there and
//    nothing is raised; when it leaves the link that is told from the first check that meets it;
//    the tunnel taken down raises nothing either.
// 9. Routers whose addresses the host resolves by static entries (the kernel never asks them), so
//    that only the way the traffic went tells they are there, while the default route moves from
//    one to the other: each check judges the router by the way its probe went when it was made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QFileInfo>

#include "Models/AppSettings.h"
#include "Models/EventType.h"
#include "Models/LikelyCause.h"
#include "Services/HealthCheckService.h"
#include "support/LabFixture.h"

namespace tesmar::test {
namespace {

struct StoredSample {
    double timestamp = 0;
    bool gateway = false, internet = false, http = false, dns = false;
    std::optional<double> gatewayMs, httpMs;
    double loss = 0;
};

// When a fault is made: before Tesmar starts, or while it runs, once it has met a healthy network.
enum class Began { beforeStart, whileRunning };

struct StoredEvent {
    QString type;
    double start = 0;
    std::optional<double> end;
    QString cause;
    QString details;
};

// The app's store read with the sqlite3 shell while the app writes it, and its actions on the bus.
class RecordsLab : public LabTest {
protected:
    void describeFailure() override
    {
        LabTest::describeFailure();
        if (!QFileInfo::exists(storePath()))
            return;
        std::printf("--- stored events (seconds since start) ---\n");
        for (const StoredEvent &e : events())
            std::printf("%8.2f %8s %-20s %-14s %s\n", e.start - startedAt_,
                e.end ? QByteArray::number(*e.end - startedAt_, 'f', 2).constData() : "-", qPrintable(e.type),
                qPrintable(e.cause), qPrintable(e.details));
        std::printf("--- test steps ---\n%s", steps_.constData());
        std::printf("--- samples: time, gateway/internet/http/dns, loss, gateway ms, http ms ---\n");
        const auto ms = [](std::optional<double> v) { return v ? QByteArray::number(*v, 'f', 1) : QByteArray("-"); };
        for (const StoredSample &s : samples(0))
            std::printf("%8.2f %d%d%d%d %5.1f %8s %8s\n", s.timestamp - startedAt_, s.gateway, s.internet, s.http, s.dns,
                s.loss, ms(s.gatewayMs).constData(), ms(s.httpMs).constData());
    }

    bool startMonitoring()
    {
        startedAt_ = secondsNow();
        step(QStringLiteral("start"));
        return startApp() && app()->waitForOutput("[Tesmar] Monitoring started", 60000);
    }

    void step(const QString &what)
    {
        steps_ += QByteArray::number(secondsNow() - startedAt_, 'f', 2) + ' ' + what.toUtf8() + '\n';
    }

    static std::optional<double> optionalNumber(const QString &text)
    {
        if (text.isEmpty())
            return std::nullopt;
        return text.toDouble();
    }

    // The samples of checks started after `after` (seconds since 1970), oldest first.
    std::vector<StoredSample> samples(double after)
    {
        std::vector<StoredSample> out;
        if (!QFileInfo::exists(storePath()))
            return out;
        const auto rows = storeShell(QStringLiteral("SELECT timestamp, gateway_reachable, internet_reachable, http_success, "
                                                    "dns_success, gateway_latency_ms, http_response_time_ms, "
                                                    "packet_loss_percent FROM health_checks WHERE timestamp > %1 "
                                                    "ORDER BY timestamp;")
                                         .arg(after, 0, 'f', 6));
        for (const QString &row : rows.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = row.split(QLatin1Char('|'));
            if (f.size() != 8)
                continue;
            out.push_back({f[0].toDouble(), f[1] == QLatin1String("1"), f[2] == QLatin1String("1"),
                f[3] == QLatin1String("1"), f[4] == QLatin1String("1"), optionalNumber(f[5]), optionalNumber(f[6]),
                f[7].toDouble()});
        }
        return out;
    }

    std::vector<StoredEvent> events()
    {
        std::vector<StoredEvent> out;
        if (!QFileInfo::exists(storePath()))
            return out;
        const auto rows = storeShell(
            QStringLiteral("SELECT event_type, start_time, end_time, likely_cause, details FROM events ORDER BY start_time;"));
        for (const QString &row : rows.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = row.split(QLatin1Char('|'));
            if (f.size() < 5)
                continue;
            out.push_back({f[0], f[1].toDouble(), optionalNumber(f[2]), f[3], f.mid(4).join(QLatin1Char('|'))});
        }
        return out;
    }

    std::vector<StoredEvent> eventsOf(EventType type)
    {
        std::vector<StoredEvent> out;
        for (const StoredEvent &e : events())
            if (e.type == text(type))
                out.push_back(e);
        return out;
    }

    QStringList eventTypes()
    {
        QStringList out;
        for (const StoredEvent &e : events())
            out << e.type;
        return out;
    }

    QVariantMap networkStatus()
    {
        const QDBusMessage reply = callAction(QStringLiteral("GetNetworkStatus"), {}, 30000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return qdbus_cast<QVariantMap>(reply.arguments().value(0));
    }

    // Lets the checks come until the newest stored one was started after `moment`.
    bool sampleStartedAfter(double moment, double seconds)
    {
        return pollFor([&] { return !samples(moment).empty(); }, seconds, 200);
    }

    // Starts the app and makes a fault with `make`: before the start (it then begins with the first
    // check), or once three healthy samples are stored (the HTTP check's connection open), as the
    // step `what`. The moment it began; nothing, with a failure, when it could not be made.
    std::optional<double> beginFault(Began began, const QString &what, const std::function<bool()> &make)
    {
        if (began == Began::beforeStart) {
            if (!make() || !startMonitoring())
                return std::nullopt;
            return startedAt_;
        }
        if (!startMonitoring())
            return std::nullopt;
        const bool healthy = pollFor(
            [&] {
                const auto all = samples(0);
                return std::count_if(all.begin(), all.end(), [](const StoredSample &s) {
                    return s.gateway && s.internet && s.http && s.dns;
                }) >= 3;
            },
            30);
        if (!healthy) {
            ADD_FAILURE() << "no healthy samples";
            return std::nullopt;
        }
        const double begun = secondsNow();
        step(what);
        if (!make())
            return std::nullopt;
        return begun;
    }

    // Undoes the fault with `repair`, as the step `what`: its drop of `type` ends, the connection is
    // restored once, and nothing else was raised.
    void expectOneOutageRestored(EventType type, const QString &what, const std::function<bool()> &repair)
    {
        step(what);
        ASSERT_TRUE(repair());
        ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::connectionRestored).empty(); }, 40)) << "never restored";
        EXPECT_TRUE(eventsOf(type).front().end.has_value());
        EXPECT_EQ(eventTypes(), (QStringList{text(type), text(EventType::connectionRestored)}));
    }

    // The gateway lab's router leaving the host's link and coming back: its address there taken
    // away ("del") or given back ("add"); without it nobody answers for it on the link.
    bool routerAddress(const QString &verb)
    {
        return lab()
            .ip(gateway().router, {QStringLiteral("address"), verb, gateway().routerLanAddress + QStringLiteral("/24"),
                                      QStringLiteral("dev"), gateway().lan.ifB})
            .has_value();
    }

    // A file the lab's servers read, written whole.
    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

    // The settings with the HTTP check naming its host, as the default settings do.
    AppSettings namedSiteSettings(const QString &host) const
    {
        AppSettings settings = gatewaySettings();
        settings.httpTarget = QStringLiteral("http://%1:8080/").arg(host);
        return settings;
    }

    // How a name is looked up from the app's host, as other programs there see it: getent's exit
    // code (0 found, 2 not found) and the seconds it took.
    std::pair<int, double> lookUpFromHost(const QString &name)
    {
        const double from = secondsNow();
        const int code = lab().exec(gateway().host, QStringLiteral("getent"), {QStringLiteral("ahosts"), name}, 30000).exitCode;
        return {code, secondsNow() - from};
    }

    double startedAt_ = 0;
    QByteArray steps_;
    const double interval_ = AppSettings().healthCheckInterval;
};

// --- 1. A router that forwards but ignores connections to itself -------------------------------

class QuietRouterLab : public RecordsLab {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        ASSERT_TRUE(lab().ignoreConnectionsToItself(gateway().router));
        ASSERT_TRUE(saveSettings(gatewaySettings()));
        ASSERT_TRUE(startBus());
    }

    // One TCP connection attempt from the app's host: "connected", "refused", "timeout", ...
    QByteArray connectFromHost(const QString &address)
    {
        return lab()
            .exec(gateway().host, NetworkLab::labServer(),
                {QStringLiteral("tcp-connect"), address, QStringLiteral("80"), QStringLiteral("--timeout-ms"),
                    QStringLiteral("1500")})
            .output.trimmed();
    }
};

TEST_F(QuietRouterLab, ARouterThatTrafficCrossesIsThereAndARouterGoneIsStillTold)
{
    // The world as made: the router swallows connections to itself without a word, and forwards.
    EXPECT_EQ(connectFromHost(gateway().routerLanAddress), QByteArray("timeout"));
    EXPECT_EQ(connectFromHost(gateway().internetAddress), QByteArray("connected"));

    ASSERT_TRUE(startMonitoring());
    // Longer than the packet-loss window (30 s) and every drop threshold.
    const double watchedFrom = secondsNow();
    holdFor(AppSettings().packetLossWindowSeconds + 6.0);
    step(QStringLiteral("watched"));
    const std::vector<StoredSample> quiet = samples(0);
    ASSERT_GE(quiet.size(), 15u);
    for (const StoredSample &s : quiet) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_TRUE(s.internet);
        EXPECT_TRUE(s.gateway) << "traffic crossed the router: it is there";
        EXPECT_FALSE(s.gatewayMs) << "it answered nothing, so it has no latency";
        EXPECT_EQ(s.loss, 0.0) << "its silence is no lost packet";
    }
    EXPECT_TRUE(events().empty()) << eventTypes().join(QStringLiteral(", ")).toStdString();
    const QVariantMap status = networkStatus();
    EXPECT_EQ(status.value(QStringLiteral("status")).toString(), QStringLiteral("Connected"));
    EXPECT_EQ(status.value(QStringLiteral("isConnected")), QVariant(true));
    EXPECT_GT(secondsNow() - watchedFrom, AppSettings().packetLossWindowSeconds);

    // Its cable out: nothing crosses it any more. The loss of the router is told, as before.
    step(QStringLiteral("router gone: local link cut"));
    ASSERT_TRUE(lab().cut(gateway().lan));
    const double cut = secondsNow();
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::wifiDrop).empty(); }, 20)) << "the router's loss was not told";
    const StoredEvent lost = eventsOf(EventType::wifiDrop).front();
    EXPECT_LE(lost.start - cut, interval_ + 0.3) << "dated from the first check that met it";
    for (const StoredSample &s : samples(cut)) {
        EXPECT_FALSE(s.gateway);
        EXPECT_FALSE(s.internet);
    }
    const QVariantMap down = networkStatus();
    EXPECT_EQ(down.value(QStringLiteral("status")).toString(), QStringLiteral("Disconnected"));

    step(QStringLiteral("router back"));
    ASSERT_TRUE(lab().restore(gateway().lan));
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::connectionRestored).empty(); }, 30)) << "never restored";
    EXPECT_TRUE(eventsOf(EventType::wifiDrop).front().end.has_value());
    const double restored = secondsNow();
    ASSERT_TRUE(sampleStartedAfter(restored, 15));
    EXPECT_TRUE(samples(restored).back().gateway) << "quiet again, and there";

    // Its uplink dead without a word: nothing crosses it, so nothing proves it is there, and the
    // outage is told (as a loss of the router: until the kernel's next check of the router's
    // address is answered, tens of seconds later, the two cannot be told apart).
    step(QStringLiteral("uplink black hole"));
    ASSERT_TRUE(lab().blackHole(gateway().router, QStringLiteral("10.231.2.0/24")));
    const double dead = secondsNow();
    ASSERT_TRUE(pollFor([&] { return eventsOf(EventType::wifiDrop).size() == 2; }, 25)) << "the outage was not told";
    ASSERT_TRUE(sampleStartedAfter(dead + 4, 15));
    for (const StoredSample &s : samples(dead)) {
        EXPECT_FALSE(s.internet);
        EXPECT_FALSE(s.gateway) << "nothing crossed the router";
    }
    EXPECT_EQ(networkStatus().value(QStringLiteral("status")).toString(), QStringLiteral("Disconnected"));
    step(QStringLiteral("uplink back"));
    ASSERT_TRUE(lab().clearBlackHole(gateway().router, QStringLiteral("10.231.2.0/24")));
    ASSERT_TRUE(pollFor([&] { return eventsOf(EventType::connectionRestored).size() == 2; }, 30)) << "never restored";
}

// --- 2. A name outage ------------------------------------------------------------------------

enum class ResolverFailure { silent, servfail, refused };

struct NameOutage {
    const char *name;
    ResolverFailure failure;
    Began began;
};

void PrintTo(const NameOutage &outage, std::ostream *os) { *os << outage.name; }

class NameOutageLab : public RecordsLab, public ::testing::WithParamInterface<NameOutage> {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        // The HTTP check names its host, as the default settings do; the lab's DNS answers every
        // name with the internet host's address.
        ASSERT_TRUE(saveSettings(namedSiteSettings(QStringLiteral("web.tesmar.test"))));
        ASSERT_TRUE(startBus());
    }

    bool failResolver()
    {
        switch (GetParam().failure) {
        case ResolverFailure::silent: return writeFile(dnsSilenceFile(), "\n");
        case ResolverFailure::servfail: return writeFile(dnsFailureFile(), "2\n");
        case ResolverFailure::refused: return writeFile(dnsFailureFile(), "5\n");
        }
        return false;
    }

    bool repairResolver()
    {
        return QFile::remove(GetParam().failure == ResolverFailure::silent ? dnsSilenceFile() : dnsFailureFile());
    }
};

TEST_P(NameOutageLab, ANameOutageIsOneDnsDropWheneverItBegan)
{
    const std::optional<double> fault
        = beginFault(GetParam().began, QStringLiteral("resolver fails"), [this] { return failResolver(); });
    ASSERT_TRUE(fault);
    const double begun = *fault;

    // Long enough for the drop (5 s), a slow-HTTP dip (10 s) and an internet drop (5 s) to show if
    // they were going to.
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::dnsDrop).empty(); }, 30)) << "no DNS Drop";
    holdFor(begun + 25 - secondsNow());
    step(QStringLiteral("outage watched"));

    EXPECT_EQ(eventTypes(), QStringList{text(EventType::dnsDrop)}) << "one outage, one event";
    const StoredEvent drop = eventsOf(EventType::dnsDrop).front();
    // Dated from the first check that met it: the app's first, or the first begun after it began.
    const std::vector<StoredSample> met = samples(begun);
    ASSERT_FALSE(met.empty());
    EXPECT_NEAR(drop.start, met.front().timestamp, 0.001) << "dated from the first check that met it";
    if (GetParam().began == Began::whileRunning) {
        EXPECT_LE(drop.start - begun, interval_ + 0.3);
    }
    EXPECT_FALSE(drop.end);

    // The samples of checks begun during the outage read alike whenever it began: the internet
    // answers; names fail, the HTTP check's with them, and it timed no web response.
    const std::vector<StoredSample> during = samples(begun + 0.05);
    ASSERT_GE(during.size(), 5u);
    for (const StoredSample &s : during) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_TRUE(s.gateway);
        EXPECT_TRUE(s.internet);
        EXPECT_EQ(s.loss, 0.0);
        EXPECT_FALSE(s.dns);
        EXPECT_FALSE(s.http) << "the HTTP check cannot find its host, open connection or not";
        EXPECT_FALSE(s.httpMs);
    }

    // What the user is told: names, not the internet.
    const QVariantMap status = networkStatus();
    const QString subtitle = status.value(QStringLiteral("subtitle")).toString();
    EXPECT_TRUE(subtitle.startsWith(text(EventType::dnsDrop))) << subtitle.toStdString();
    EXPECT_FALSE(subtitle.contains(QStringLiteral("Internet"))) << subtitle.toStdString();

    // The provider report counts the one outage, beside an internet that was up throughout.
    const QDBusMessage report = callAction(QStringLiteral("ExportReport"), {QStringLiteral("ISP Complaint")}, 60000);
    ASSERT_EQ(report.type(), QDBusMessage::ReplyMessage) << report.errorMessage().toStdString();
    QFile written(report.arguments().value(0).toString());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << written.fileName().toStdString();
    const QString content = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(content.contains(QStringLiteral("- Total connection drops: 1\n"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("- Performance degradation events: 0\n"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("- Overall uptime: 100.0%"))) << content.toStdString();

    // Names back.
    expectOneOutageRestored(EventType::dnsDrop, QStringLiteral("resolver repaired"), [this] { return repairResolver(); });
}

INSTANTIATE_TEST_SUITE_P(Resolver, NameOutageLab,
    ::testing::Values(NameOutage{"SilentBeforeStart", ResolverFailure::silent, Began::beforeStart},
        NameOutage{"ServfailBeforeStart", ResolverFailure::servfail, Began::beforeStart},
        NameOutage{"RefusedBeforeStart", ResolverFailure::refused, Began::beforeStart},
        NameOutage{"SilentWhileRunning", ResolverFailure::silent, Began::whileRunning},
        NameOutage{"ServfailWhileRunning", ResolverFailure::servfail, Began::whileRunning}),
    [](const ::testing::TestParamInfo<NameOutage> &info) { return std::string(info.param.name); });

// --- 3. A slow resolver ----------------------------------------------------------------------

struct SlowResolver {
    const char *name;
    int siteMs; // how long the site takes to answer
};

void PrintTo(const SlowResolver &slow, std::ostream *os) { *os << slow.name; }

class SlowResolverLab : public RecordsLab, public ::testing::WithParamInterface<SlowResolver> {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        ASSERT_TRUE(saveSettings(namedSiteSettings(QStringLiteral("web.tesmar.test"))));
        ASSERT_TRUE(startBus());
        ASSERT_TRUE(writeFile(dnsDelayFile(), QByteArray::number(resolverMs) + '\n'));
        if (GetParam().siteMs > 0) {
            ASSERT_TRUE(writeFile(httpDelayFile(), QByteArray::number(GetParam().siteMs) + '\n'));
        }
    }

    static constexpr int resolverMs = 2500;
};

TEST_P(SlowResolverLab, ASlowResolverIsNeitherASlowSiteNorAFailingOne)
{
    // The world as made: every name is found, after 2.5 s.
    const auto [found, took] = lookUpFromHost(QStringLiteral("web.tesmar.test"));
    EXPECT_EQ(found, 0);
    EXPECT_GE(took, resolverMs / 1000.0);

    ASSERT_TRUE(startMonitoring());
    // Longer than the slow-HTTP window (10 s) and every drop threshold.
    holdFor(AppSettings().httpDipWindowSeconds + 15.0);
    step(QStringLiteral("watched"));

    const std::vector<StoredSample> all = samples(0);
    ASSERT_GE(all.size(), 8u);
    const int siteMs = GetParam().siteMs;
    for (const StoredSample &s : all) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_TRUE(s.gateway);
        EXPECT_TRUE(s.internet);
        EXPECT_TRUE(s.dns) << "slow names are names";
        EXPECT_TRUE(s.http) << "the site answered within its time";
        ASSERT_TRUE(s.httpMs);
        EXPECT_GE(*s.httpMs, siteMs);
        EXPECT_LT(*s.httpMs, siteMs + resolverMs) << "the lookup is not the site's time";
    }
    const auto slowest = storeShell(QStringLiteral("SELECT MIN(dns_resolution_time_ms) FROM health_checks;"));
    ASSERT_TRUE(slowest);
    EXPECT_GE(slowest->trimmed().toDouble(), resolverMs) << "the names were slow";

    // A site that answers at once is not slow; one that takes 3 s is, and only that is told.
    const QStringList expected = siteMs > AppSettings().httpTimeThreshold ? QStringList{text(EventType::httpDip)}
                                                                          : QStringList{};
    EXPECT_EQ(eventTypes(), expected);
    for (const StoredEvent &e : events())
        EXPECT_EQ(e.cause, text(LikelyCause::remoteSite));
    if (expected.isEmpty()) {
        const QVariantMap status = networkStatus();
        EXPECT_EQ(status.value(QStringLiteral("status")).toString(), QStringLiteral("Connected"));
    }
}

INSTANTIATE_TEST_SUITE_P(Names, SlowResolverLab,
    ::testing::Values(SlowResolver{"SiteAtOnce", 0}, SlowResolver{"SiteInThreeSeconds", 3000}),
    [](const ::testing::TestParamInfo<SlowResolver> &info) { return std::string(info.param.name); });

// --- 4. A site whose name is gone --------------------------------------------------------------

enum class Absence { noSuchName, noAddress };

struct MissingSite {
    const char *name;
    Absence absence;
    Began began;
};

void PrintTo(const MissingSite &missing, std::ostream *os) { *os << missing.name; }

class MissingSiteLab : public RecordsLab, public ::testing::WithParamInterface<MissingSite> {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        ASSERT_TRUE(saveSettings(namedSiteSettings(site)));
        ASSERT_TRUE(startBus());
    }

    bool removeName()
    {
        return writeFile(dnsMissingNamesFile(),
            site.toUtf8() + (GetParam().absence == Absence::noAddress ? " nodata\n" : "\n"));
    }
    bool restoreName() { return QFile::remove(dnsMissingNamesFile()); }

    const QString site = QStringLiteral("gone.tesmar.test");
};

TEST_P(MissingSiteLab, ASiteWhoseNameIsGoneIsTheSitesFailureNotANameOutage)
{
    const std::optional<double> fault
        = beginFault(GetParam().began, QStringLiteral("site's name gone"), [this] { return removeName(); });
    ASSERT_TRUE(fault);
    const double begun = *fault;
    // The world as made: the resolver answers, the site's name has no address, the DNS target's has.
    EXPECT_EQ(lookUpFromHost(site).first, 2);
    EXPECT_EQ(lookUpFromHost(gatewaySettings().dnsTarget).first, 0);

    // Long enough for a DNS drop (5 s) to show if it were going to.
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::internetDrop).empty(); }, 30)) << "no Internet Drop";
    holdFor(begun + 25 - secondsNow());
    step(QStringLiteral("watched"));

    EXPECT_EQ(eventTypes(), QStringList{text(EventType::internetDrop)}) << "the site failed, names did not";
    const StoredEvent drop = eventsOf(EventType::internetDrop).front();
    EXPECT_EQ(drop.cause, text(LikelyCause::remoteSite));
    const std::vector<StoredSample> met = samples(begun);
    ASSERT_FALSE(met.empty());
    EXPECT_NEAR(drop.start, met.front().timestamp, 0.001) << "dated from the first check that met it";
    EXPECT_FALSE(drop.end);

    const std::vector<StoredSample> during = samples(begun + 0.05);
    ASSERT_GE(during.size(), 5u);
    for (const StoredSample &s : during) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_TRUE(s.gateway);
        EXPECT_TRUE(s.internet);
        EXPECT_EQ(s.loss, 0.0);
        EXPECT_TRUE(s.dns) << "every name the resolver was asked for, it answered";
        EXPECT_FALSE(s.http);
        EXPECT_FALSE(s.httpMs) << "nothing was asked of a server";
    }
    const QString subtitle = networkStatus().value(QStringLiteral("subtitle")).toString();
    EXPECT_TRUE(subtitle.startsWith(text(EventType::internetDrop))) << subtitle.toStdString();
    EXPECT_FALSE(subtitle.contains(QStringLiteral("DNS"))) << subtitle.toStdString();

    // The name back.
    expectOneOutageRestored(EventType::internetDrop, QStringLiteral("site's name back"), [this] { return restoreName(); });
}

INSTANTIATE_TEST_SUITE_P(Names, MissingSiteLab,
    ::testing::Values(MissingSite{"NoSuchNameBeforeStart", Absence::noSuchName, Began::beforeStart},
        MissingSite{"NoSuchNameWhileRunning", Absence::noSuchName, Began::whileRunning},
        MissingSite{"NoAddressBeforeStart", Absence::noAddress, Began::beforeStart}),
    [](const ::testing::TestParamInfo<MissingSite> &info) { return std::string(info.param.name); });

// --- 5. An IPv6-only network ----------------------------------------------------------------

// One TCP connection attempt from a host of the lab: "connected", "refused", "timeout", ...
QByteArray connectFrom(NetworkLab &lab, const QString &ns, const QString &address, const QString &port)
{
    return lab
        .exec(ns, NetworkLab::labServer(),
            {QStringLiteral("tcp-connect"), address, port, QStringLiteral("--timeout-ms"), QStringLiteral("1500")})
        .output.trimmed();
}

class IPv6OnlyLab : public RecordsLab {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildIPv6OnlyLab());
        ASSERT_TRUE(saveSettings(ipv6Settings()));
        ASSERT_TRUE(startBus());
    }

    // The network information the samples stored, each distinct row once: "interface|local|gateway".
    QStringList storedNetworks()
    {
        return storeShell(QStringLiteral("SELECT DISTINCT ifnull(interface_name, '-') || '|' || ifnull(local_ip, '-') "
                                         "|| '|' || ifnull(gateway_ip, '-') FROM health_checks;"))
            .value_or(QString())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(IPv6OnlyLab, AnIPv6OnlyNetworkIsConnectedAndItsOutagesAreTold)
{
    // The world as made: nothing of IPv4 beyond the loopback; the router announced itself from
    // fe80::1 and the host formed its address in the router's prefix; the router answers on its
    // link (nothing listens: a refusal), the internet answers over IPv6.
    const QString host = ipv6Network().host;
    const auto ipv4Default = lab().ip(host, {QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default")});
    ASSERT_TRUE(ipv4Default);
    EXPECT_TRUE(ipv4Default->trimmed().isEmpty()) << ipv4Default->toStdString();
    const auto ipv6Default = lab().ip(host, {QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default")});
    ASSERT_TRUE(ipv6Default);
    EXPECT_TRUE(ipv6Default->contains("via fe80::1") && ipv6Default->contains("proto ra")) << ipv6Default->toStdString();
    EXPECT_EQ(connectFrom(lab(), host, ipv6Router(), QStringLiteral("443")), QByteArray("refused"));
    EXPECT_EQ(connectFrom(lab(), host, ipv6Network().internetAddress, QStringLiteral("443")), QByteArray("connected"));

    ASSERT_TRUE(startMonitoring());
    // Longer than every drop threshold and the loss dip's first samples.
    holdFor(20.0);
    step(QStringLiteral("watched"));
    const std::vector<StoredSample> quiet = samples(0);
    ASSERT_GE(quiet.size(), 8u);
    for (const StoredSample &s : quiet) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_TRUE(s.gateway) << "the router, reached over its link";
        EXPECT_TRUE(s.gatewayMs) << "it answered";
        EXPECT_TRUE(s.internet);
        EXPECT_TRUE(s.http);
        EXPECT_TRUE(s.dns);
        EXPECT_EQ(s.loss, 0.0);
    }
    const QStringList networks = storedNetworks();
    ASSERT_EQ(networks.size(), 1) << networks.join(QLatin1Char(' ')).toStdString();
    const QStringList network = networks.front().split(QLatin1Char('|'));
    ASSERT_EQ(network.size(), 3);
    EXPECT_EQ(network[0], ipv6HostInterface());
    EXPECT_TRUE(network[1].startsWith(QStringLiteral("fd77:1:"))) << "the address formed in the router's prefix";
    EXPECT_EQ(network[2], ipv6Router());
    EXPECT_TRUE(events().empty()) << eventTypes().join(QStringLiteral(", ")).toStdString();
    const QVariantMap status = networkStatus();
    EXPECT_EQ(status.value(QStringLiteral("status")).toString(), QStringLiteral("Connected"));
    EXPECT_EQ(status.value(QStringLiteral("isConnected")), QVariant(true));
    EXPECT_FALSE(app()->output().contains("Network disconnected")) << app()->output().toStdString();

    // The router gone (its cable out): told, as on any network.
    step(QStringLiteral("router gone: local link cut"));
    ASSERT_TRUE(lab().cut(ipv6Network().lan));
    const double cut = secondsNow();
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::wifiDrop).empty(); }, 20)) << "the router's loss was not told";
    EXPECT_LE(eventsOf(EventType::wifiDrop).front().start - cut, interval_ + 0.3) << "dated from the first check that met it";
    for (const StoredSample &s : samples(cut)) {
        EXPECT_FALSE(s.gateway);
        EXPECT_FALSE(s.internet);
    }
    EXPECT_EQ(networkStatus().value(QStringLiteral("status")).toString(), QStringLiteral("Disconnected"));

    // Back: the router announces itself again when the host asks, the host forms its address anew.
    step(QStringLiteral("router back"));
    ASSERT_TRUE(lab().restore(ipv6Network().lan));
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::connectionRestored).empty(); }, 30)) << "never restored";
    EXPECT_TRUE(eventsOf(EventType::wifiDrop).front().end.has_value());
    const double restored = secondsNow();
    ASSERT_TRUE(sampleStartedAfter(restored, 15));
    EXPECT_TRUE(samples(restored).back().gateway);
    EXPECT_TRUE(samples(restored).back().internet);

    // The router's uplink dead without a word: the router answers, the internet does not. Told.
    step(QStringLiteral("uplink black hole"));
    const QString uplink = QStringLiteral("fd77:2::/64");
    ASSERT_TRUE(lab().blackHole(ipv6Network().router, uplink));
    const double dead = secondsNow();
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::internetDrop).empty(); }, 25)) << "the outage was not told";
    ASSERT_TRUE(sampleStartedAfter(dead + 4, 15));
    for (const StoredSample &s : samples(dead + 0.05)) {
        EXPECT_TRUE(s.gateway);
        EXPECT_FALSE(s.internet);
    }
    EXPECT_NE(networkStatus().value(QStringLiteral("status")).toString(), QStringLiteral("Connected"));
    step(QStringLiteral("uplink back"));
    ASSERT_TRUE(lab().clearBlackHole(ipv6Network().router, uplink));
    ASSERT_TRUE(pollFor([&] { return eventsOf(EventType::connectionRestored).size() == 2; }, 30)) << "never restored";
}

// --- 6. Policy routing by port -------------------------------------------------------------------

// The gateway lab, with a second router on a second link of the host: TCP to port 443 leaves by it
// (a policy rule and a table of its own, as split routing sets up), everything else by the default
// router, which forwards nothing, ignores connections to itself and answers no address resolution
// (an answer there would show it on the link). The ping target is an address the internet host has
// (a documentation address, on the lab's internet host alone), probed on 443.
class PolicyRoutedLab : public RecordsLab {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        const NetworkLab::GatewayTopology &g = gateway();
        const QString second = QStringLiteral("router2");
        ASSERT_TRUE(lab().addNamespace(second));
        const auto side = lab().addLink(g.host, QStringLiteral("10.231.3.2/24"), second, QStringLiteral("10.231.3.1/24"));
        const auto up = lab().addLink(second, QStringLiteral("10.231.4.1/24"), g.internet, QStringLiteral("10.231.4.2/24"));
        ASSERT_TRUE(side && up);
        ASSERT_TRUE(lab().enableForwarding(second));
        ASSERT_TRUE(lab().ip(g.internet, {QStringLiteral("address"), QStringLiteral("add"), target_ + QStringLiteral("/32"),
            QStringLiteral("dev"), QStringLiteral("lo")}));
        ASSERT_TRUE(lab().addRoute(second, target_ + QStringLiteral("/32"), QStringLiteral("10.231.4.2")));
        ASSERT_TRUE(lab().addRoute(g.internet, QStringLiteral("10.231.3.0/24"), QStringLiteral("10.231.4.1")));
        ASSERT_TRUE(lab().ip(g.host, {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
            QStringLiteral("via"), QStringLiteral("10.231.3.1"), QStringLiteral("dev"), side->ifA, QStringLiteral("table"),
            QStringLiteral("100")}));
        ASSERT_TRUE(lab().ip(g.host, {QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("ipproto"),
            QStringLiteral("tcp"), QStringLiteral("dport"), QStringLiteral("443"), QStringLiteral("lookup"), QStringLiteral("100")}));
        ASSERT_TRUE(lab().ignoreConnectionsToItself(g.router));
        ASSERT_TRUE(lab().blackHole(g.router, QStringLiteral("0.0.0.0/0")));
        ASSERT_TRUE(lab().ignoreAddressResolution(g.router, g.lan.ifB));
        AppSettings settings = gatewaySettings();
        settings.pingTarget = target_;
        ASSERT_TRUE(saveSettings(settings));
        ASSERT_TRUE(startBus());
    }

    const QString target_ = QStringLiteral("203.0.113.10");
};

TEST_F(PolicyRoutedLab, TrafficThatWentAnotherWayProvesNothingAboutTheRouter)
{
    // The world as made: the default router swallows connections to itself, forwards nothing and
    // is not found on the link; TCP to 443 reaches the internet host by the second router (nothing
    // listens there: a refusal).
    const QString host = gateway().host;
    // Nothing answers by it: no connection, no refusal (the kernel gives up on finding it).
    const QList<QByteArray> unanswered{"timeout", "unreachable"};
    EXPECT_TRUE(unanswered.contains(connectFrom(lab(), host, gateway().routerLanAddress, QStringLiteral("80"))));
    EXPECT_TRUE(unanswered.contains(connectFrom(lab(), host, gateway().internetAddress, QStringLiteral("80"))));
    EXPECT_EQ(connectFrom(lab(), host, target_, QStringLiteral("443")), QByteArray("refused"));
    EXPECT_TRUE(unanswered.contains(connectFrom(lab(), host, target_, QStringLiteral("80")))) << "only 443 goes the other way";

    ASSERT_TRUE(startMonitoring());
    holdFor(15.0);
    step(QStringLiteral("watched"));
    const std::vector<StoredSample> watched = samples(0);
    ASSERT_GE(watched.size(), 5u);
    for (const StoredSample &s : watched) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_TRUE(s.internet) << "by the second router";
        EXPECT_FALSE(s.gateway) << "nothing crossed the default router";
        EXPECT_FALSE(s.gatewayMs);
        EXPECT_EQ(s.loss, 50.0) << "its silence is a lost probe";
    }
}

// --- 7. The quiet router's uplink down, then the router gone from the link ----------------------

// Whether the router answers connections to itself (nothing listens: a refusal) or ignores them.
enum class RouterPorts { answer, ignored };

void PrintTo(RouterPorts ports, std::ostream *os) { *os << (ports == RouterPorts::answer ? "answer" : "ignored"); }

class RouterOutageLab : public RecordsLab, public ::testing::WithParamInterface<RouterPorts> {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        if (GetParam() == RouterPorts::ignored) {
            ASSERT_TRUE(lab().ignoreConnectionsToItself(gateway().router));
        }
        ASSERT_TRUE(saveSettings(gatewaySettings()));
        ASSERT_TRUE(startBus());
    }
};

TEST_P(RouterOutageLab, AnUplinkOutageIsTheProvidersAndARouterGoneFromTheLinkIsToldAtOnce)
{
    const std::optional<double> down = beginFault(Began::whileRunning, QStringLiteral("uplink down"),
        [&] { return lab().cut(gateway().wan); });
    ASSERT_TRUE(down);
    // The router has no route on: it answers what it cannot forward with "unreachable".
    EXPECT_EQ(lab().exec(gateway().host, NetworkLab::labServer(),
                  {QStringLiteral("tcp-connect"), gateway().internetAddress, QStringLiteral("80")})
                  .output.trimmed(),
        QByteArray("unreachable"));
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::internetDrop).empty(); }, 25)) << "the outage was not told";
    // Longer than the router's neighbour entry stays reachable without a confirmation.
    holdFor(50.0);
    step(QStringLiteral("uplink back"));
    ASSERT_TRUE(lab().restore(gateway().wan));
    const double back = secondsNow();
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::connectionRestored).empty(); }, 30)) << "never restored";

    const std::vector<StoredSample> during = samples(*down + 0.05);
    ASSERT_GE(during.size(), 20u);
    for (const StoredSample &s : during) {
        if (s.timestamp > back - HealthCheckService::checkDeadline)
            break; // its check may have met the uplink back
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_TRUE(s.gateway) << "the router is on the link and answered for its uplink";
        EXPECT_FALSE(s.internet);
    }
    EXPECT_TRUE(eventsOf(EventType::wifiDrop).empty()) << eventTypes().join(QStringLiteral(", ")).toStdString();
    const std::vector<StoredEvent> drops = eventsOf(EventType::internetDrop);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops.front().cause, text(LikelyCause::isp));
    EXPECT_LE(drops.front().start - *down, AppSettings().dropThresholdSeconds + interval_ + 0.5);
    EXPECT_TRUE(drops.front().end.has_value()) << "it ended when the uplink came back";
    ASSERT_EQ(eventsOf(EventType::connectionRestored).size(), 1u);

    // The router leaves the link: its address gone, nobody answers for it. Told from the first
    // check that meets it, whatever the kernel still holds of it.
    ASSERT_TRUE(sampleStartedAfter(secondsNow(), 15));
    step(QStringLiteral("router leaves the link"));
    ASSERT_TRUE(routerAddress(QStringLiteral("del")));
    const double gone = secondsNow();
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::wifiDrop).empty(); }, 20)) << "the router's loss was not told";
    const StoredEvent lost = eventsOf(EventType::wifiDrop).front();
    EXPECT_LE(lost.start - gone, interval_ + 0.3) << "dated from the first check that met it";
    EXPECT_EQ(lost.cause, text(LikelyCause::wifiLink));
    ASSERT_TRUE(sampleStartedAfter(gone + 6, 15));
    for (const StoredSample &s : samples(gone + 0.05)) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_FALSE(s.gateway);
        EXPECT_FALSE(s.internet);
    }
    EXPECT_EQ(networkStatus().value(QStringLiteral("status")).toString(), QStringLiteral("Disconnected"));

    step(QStringLiteral("router back on the link"));
    ASSERT_TRUE(routerAddress(QStringLiteral("add")));
    ASSERT_TRUE(pollFor([&] { return eventsOf(EventType::connectionRestored).size() == 2; }, 30)) << "never restored";
    EXPECT_TRUE(eventsOf(EventType::wifiDrop).front().end.has_value());
    EXPECT_EQ(eventsOf(EventType::wifiDrop).size(), 1u);
    EXPECT_EQ(eventsOf(EventType::internetDrop).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(RouterPorts, RouterOutageLab, ::testing::Values(RouterPorts::answer, RouterPorts::ignored),
    [](const ::testing::TestParamInfo<RouterPorts> &info) {
        return std::string(info.param == RouterPorts::answer ? "AnsweringRouter" : "RouterIgnoringConnections");
    });

// --- 8. A full tunnel over the quiet router --------------------------------------------------

// The tunnel runs from the host to the internet host (tesmar-labd udp-tunnel at both ends, UDP port
// 51820 between them, across the router). On the host it is routed as wg-quick routes a tunnel
// that takes every address: a table of its own whose default route is the tunnel, a rule sending
// everything without the tunnel's mark there, and a rule before it that looks the main table up
// for anything but its default route (the local link stays on the link).
class TunnelOverQuietRouterLab : public RecordsLab {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        ASSERT_TRUE(lab().ignoreConnectionsToItself(gateway().router));
        ASSERT_TRUE(saveSettings(gatewaySettings()));
        ASSERT_TRUE(startBus());

        const NetworkLab::GatewayTopology &g = gateway();
        peerEnd_ = startTunnelEnd(g.internet, QStringLiteral("tun0"), g.hostAddress, {});
        ASSERT_TRUE(peerEnd_);
        ASSERT_TRUE(lab().ip(g.internet, {QStringLiteral("address"), QStringLiteral("add"), QStringLiteral("10.231.5.1/24"),
            QStringLiteral("dev"), QStringLiteral("tun0")}));
        ASSERT_TRUE(lab().ip(g.internet, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("tun0"), QStringLiteral("up")}));
        ASSERT_TRUE(bringTunnelUp());
    }

    std::unique_ptr<NetworkLab::Process> startTunnelEnd(const QString &ns, const QString &ifName, const QString &peer,
        const QStringList &more)
    {
        auto end = lab().start(ns, NetworkLab::labServer(),
            QStringList{QStringLiteral("udp-tunnel"), ifName, peer, QStringLiteral("51820"), QStringLiteral("--port"),
                QStringLiteral("51820")}
                + more);
        if (!end || !end->waitForOutput("ready")) {
            ADD_FAILURE() << "tunnel end did not start: " << (end ? end->output().toStdString() : std::string());
            return nullptr;
        }
        return end;
    }

    // The host's end, up and routed as wg-quick does it (fwmark 51820 = 0xca6c).
    bool bringTunnelUp()
    {
        const QString host = gateway().host;
        hostEnd_ = startTunnelEnd(host, tunnel_, gateway().internetAddress, {QStringLiteral("--fwmark"), QStringLiteral("0xca6c")});
        return hostEnd_
            && lab().ip(host, {QStringLiteral("address"), QStringLiteral("add"), QStringLiteral("10.231.5.2/24"),
                   QStringLiteral("dev"), tunnel_})
            && lab().ip(host, {QStringLiteral("link"), QStringLiteral("set"), tunnel_, QStringLiteral("up")})
            && lab().ip(host, {QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("0.0.0.0/0"),
                   QStringLiteral("dev"), tunnel_, QStringLiteral("table"), QStringLiteral("51820")})
            && lab().ip(host, {QStringLiteral("-4"), QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("not"),
                   QStringLiteral("fwmark"), QStringLiteral("51820"), QStringLiteral("table"), QStringLiteral("51820")})
            && lab().ip(host, {QStringLiteral("-4"), QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("table"),
                   QStringLiteral("main"), QStringLiteral("suppress_prefixlength"), QStringLiteral("0")})
            && lab().sysctl(host, QStringLiteral("net.ipv4.conf.all.src_valid_mark"), QStringLiteral("1"));
    }

    // As wg-quick down: the rules go, then the interface with its table's route.
    bool takeTunnelDown()
    {
        const QString host = gateway().host;
        const bool rules = lab().ip(host, {QStringLiteral("-4"), QStringLiteral("rule"), QStringLiteral("delete"),
                               QStringLiteral("table"), QStringLiteral("51820")})
            && lab().ip(host, {QStringLiteral("-4"), QStringLiteral("rule"), QStringLiteral("delete"), QStringLiteral("table"),
                QStringLiteral("main"), QStringLiteral("suppress_prefixlength"), QStringLiteral("0")});
        const bool stopped = hostEnd_ && hostEnd_->stop();
        hostEnd_.reset();
        return rules && stopped;
    }

    // The way the host's packets to `address` go: "dev <interface> ..." as `ip route get` says.
    QByteArray wayTo(const QString &address)
    {
        return lab().ip(gateway().host, {QStringLiteral("route"), QStringLiteral("get"), address}).value_or(QByteArray()).simplified();
    }

    const QString tunnel_ = QStringLiteral("wg0");
    std::unique_ptr<NetworkLab::Process> peerEnd_;
    std::unique_ptr<NetworkLab::Process> hostEnd_;
};

TEST_F(TunnelOverQuietRouterLab, TheRouterUnderATunnelIsThereAndItsLossIsStillTold)
{
    // The world as made: everything but the local link goes into the tunnel; the router swallows
    // connections to itself; the internet answers through the tunnel.
    EXPECT_TRUE(wayTo(gateway().internetAddress).contains("dev " + tunnel_.toLatin1())) << wayTo(gateway().internetAddress).toStdString();
    EXPECT_TRUE(wayTo(gateway().routerLanAddress).contains("dev " + gateway().lan.ifA.toLatin1()));
    EXPECT_EQ(connectFrom(lab(), gateway().host, gateway().routerLanAddress, QStringLiteral("80")), QByteArray("timeout"));
    EXPECT_EQ(connectFrom(lab(), gateway().host, gateway().internetAddress, QStringLiteral("80")), QByteArray("connected"));

    ASSERT_TRUE(startMonitoring());
    // Longer than the packet-loss window, every drop threshold and the time the kernel keeps the
    // router's entry reachable without asking it again.
    holdFor(50.0);
    step(QStringLiteral("watched"));
    const std::vector<StoredSample> quiet = samples(0);
    ASSERT_GE(quiet.size(), 20u);
    for (const StoredSample &s : quiet) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_TRUE(s.gateway) << "the router answers on its link";
        EXPECT_FALSE(s.gatewayMs) << "it answered no connection, so it has no latency";
        EXPECT_TRUE(s.internet);
        EXPECT_TRUE(s.http);
        EXPECT_TRUE(s.dns);
        EXPECT_EQ(s.loss, 0.0) << "its silence is no lost packet";
    }
    EXPECT_TRUE(events().empty()) << eventTypes().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(networkStatus().value(QStringLiteral("status")).toString(), QStringLiteral("Connected"));

    // The router leaves the link (and the tunnel, carried by it, goes silent): told from the first
    // check that meets it.
    step(QStringLiteral("router leaves the link"));
    ASSERT_TRUE(routerAddress(QStringLiteral("del")));
    const double gone = secondsNow();
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::wifiDrop).empty(); }, 20)) << "the router's loss was not told";
    EXPECT_LE(eventsOf(EventType::wifiDrop).front().start - gone, interval_ + 0.3) << "dated from the first check that met it";
    ASSERT_TRUE(sampleStartedAfter(gone + 6, 15));
    for (const StoredSample &s : samples(gone + 0.05)) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_FALSE(s.gateway);
        EXPECT_FALSE(s.internet);
    }
    step(QStringLiteral("router back on the link"));
    ASSERT_TRUE(routerAddress(QStringLiteral("add")));
    ASSERT_TRUE(pollFor([&] { return !eventsOf(EventType::connectionRestored).empty(); }, 30)) << "never restored";
    EXPECT_EQ(eventsOf(EventType::wifiDrop).size(), 1u);
    EXPECT_TRUE(eventsOf(EventType::internetDrop).empty()) << eventTypes().join(QStringLiteral(", ")).toStdString();

    // The tunnel taken down: the traffic goes by the router again. Nothing ended, nothing raised.
    ASSERT_TRUE(sampleStartedAfter(secondsNow() + 4, 15));
    const std::size_t before = events().size();
    step(QStringLiteral("tunnel down"));
    ASSERT_TRUE(takeTunnelDown());
    const double down = secondsNow();
    EXPECT_TRUE(wayTo(gateway().internetAddress).contains("via " + gateway().routerLanAddress.toLatin1()));
    holdFor(12.0);
    ASSERT_TRUE(sampleStartedAfter(down + 8, 15));
    for (const StoredSample &s : samples(down + 0.05)) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_TRUE(s.gateway);
        EXPECT_TRUE(s.internet);
        EXPECT_EQ(s.loss, 0.0);
    }
    EXPECT_EQ(events().size(), before) << eventTypes().join(QStringLiteral(", ")).toStdString();
}

// --- 9. The default route moving during a check ---------------------------------------------------

// The gateway lab with a second router on a second link of the host, both forwarding and both
// ignoring connections to themselves. The host knows both routers' hardware addresses by static
// entries (as networks that guard against forged address resolution set them), so the kernel never
// asks them and only the way the probe's traffic went tells a router is there. The default route
// moves from one router to the other while the checks run, as a network manager moves it when
// another connection takes over.
class MovingRouteLab : public RecordsLab {
protected:
    void SetUpLab() override
    {
        ASSERT_TRUE(buildGatewayLab());
        const NetworkLab::GatewayTopology &g = gateway();
        ASSERT_TRUE(lab().addNamespace(second_));
        side_ = lab().addLink(g.host, QStringLiteral("10.231.3.2/24"), second_, QStringLiteral("10.231.3.1/24"));
        const auto up = lab().addLink(second_, QStringLiteral("10.231.4.1/24"), g.internet, QStringLiteral("10.231.4.2/24"));
        ASSERT_TRUE(side_ && up);
        ASSERT_TRUE(lab().enableForwarding(second_));
        ASSERT_TRUE(lab().addRoute(second_, QStringLiteral("10.231.2.0/24"), QStringLiteral("10.231.4.2")));
        ASSERT_TRUE(lab().addRoute(g.internet, QStringLiteral("10.231.3.0/24"), QStringLiteral("10.231.4.1")));
        ASSERT_TRUE(lab().ignoreConnectionsToItself(g.router));
        ASSERT_TRUE(lab().ignoreConnectionsToItself(second_));
        ASSERT_TRUE(staticEntry(g.routerLanAddress, g.router, g.lan));
        ASSERT_TRUE(staticEntry(QStringLiteral("10.231.3.1"), second_, *side_));
        ASSERT_TRUE(saveSettings(gatewaySettings()));
        ASSERT_TRUE(startBus());
    }

    // The host's permanent neighbour entry for the router at the far end of `link`.
    bool staticEntry(const QString &address, const QString &router, const NetworkLab::Link &link)
    {
        const std::optional<QByteArray> shown = lab().ip(router, {QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), link.ifB});
        if (!shown)
            return false;
        const QList<QByteArray> words = shown->simplified().split(' ');
        const qsizetype at = words.indexOf("link/ether");
        if (at < 0 || at + 1 >= words.size())
            return false;
        return lab()
            .ip(gateway().host, {QStringLiteral("neigh"), QStringLiteral("replace"), address, QStringLiteral("lladdr"),
                                    QString::fromLatin1(words[at + 1]), QStringLiteral("dev"), link.ifA, QStringLiteral("nud"),
                                    QStringLiteral("permanent")})
            .has_value();
    }

    bool moveDefaultRoute(bool toSecond)
    {
        return toSecond ? lab().setDefaultRoute(gateway().host, QStringLiteral("10.231.3.1"), side_->ifA)
                        : lab().setDefaultRoute(gateway().host, gateway().routerLanAddress, gateway().lan.ifA);
    }

    const QString second_ = QStringLiteral("router2");
    std::optional<NetworkLab::Link> side_;
};

TEST_F(MovingRouteLab, EachCheckJudgesTheRouterByTheWayItsProbeWentWhenItWasMade)
{
    EXPECT_EQ(connectFrom(lab(), gateway().host, gateway().routerLanAddress, QStringLiteral("80")), QByteArray("timeout"));
    EXPECT_EQ(connectFrom(lab(), gateway().host, QStringLiteral("10.231.3.1"), QStringLiteral("80")), QByteArray("timeout"));
    EXPECT_EQ(connectFrom(lab(), gateway().host, gateway().internetAddress, QStringLiteral("80")), QByteArray("connected"));

    ASSERT_TRUE(startMonitoring());
    ASSERT_TRUE(sampleStartedAfter(startedAt_ + 4, 20));
    // Every check spans its gateway probe's 2 s: a move lands inside one, between its connections
    // and its verdict.
    for (int move = 1; move <= 8; ++move) {
        step(QStringLiteral("default route by router %1").arg(move % 2 == 1 ? 2 : 1));
        ASSERT_TRUE(moveDefaultRoute(move % 2 == 1));
        holdFor(3.3);
    }
    ASSERT_TRUE(sampleStartedAfter(secondsNow() + 2, 15));
    const std::vector<StoredSample> all = samples(0);
    ASSERT_GE(all.size(), 14u);
    for (const StoredSample &s : all) {
        SCOPED_TRACE(QStringLiteral("sample at %1 s").arg(s.timestamp - startedAt_, 0, 'f', 2).toStdString());
        EXPECT_TRUE(s.internet);
        EXPECT_TRUE(s.gateway) << "its probe went through the router of the check";
        EXPECT_EQ(s.loss, 0.0);
    }
    EXPECT_TRUE(events().empty()) << eventTypes().join(QStringLiteral(", ")).toStdString();
}

} // namespace
} // namespace tesmar::test
