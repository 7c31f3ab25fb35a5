// The traceroute over a real path: a chain of forwarding routers in network namespaces.
//
//   client —— r1 —— r2 —— r3 —— target
//
// Every router must show up with the address facing the client, then the target; a router that
// sends no ICMP must show up as a time-out without hiding the hops behind it; a router that
// reports the target unreachable ends the path there. The Diagnostics screen shows each of these,
// and a target that cannot be resolved, as such. All traffic stays inside the lab.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include <QLineEdit>

#include "Platform/NameResolver.h"
#include "Platform/TracerouteProber.h"
#include "Services/NetworkDiagnosticsService.h"
#include "Views/Components/Card.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/TextChip.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Diagnostics/NetworkDiagnosticsView.h"
#include "Views/Diagnostics/RouteDiagramView.h"
#include "Views/Diagnostics/TracerouteTabView.h"
#include "support/IsolatedNetwork.h"
#include "support/EventLoopWait.h"
#include "support/LabFixture.h"
#include "support/QtPrinters.h"

namespace tesmar::test {
namespace {

using Outcome = TracerouteProber::Outcome;

class TracerouteLab : public LabTest {
protected:
    void SetUpLab() override
    {
        auto chain = lab().buildChain(3);
        ASSERT_TRUE(chain.has_value());
        chain_ = *chain;
        // Answer every probe: the default ICMP rate limit would drop answers to quick repeat runs.
        for (const auto &router : chain_.routers)
            ASSERT_TRUE(lab().sysctl(router.name, QStringLiteral("net.ipv4.icmp_ratelimit"), QStringLiteral("0")));
    }

    // Router `index` (0-based) sends nothing of its own any more (its ICMP errors included) but
    // still forwards.
    void silence(size_t index)
    {
        ASSERT_TRUE(lab().ip(chain_.routers[index].name,
            {QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("iif"), QStringLiteral("lo"),
                QStringLiteral("blackhole")}));
    }

    NameResolver::Address target() const
    {
        const NameResolver::Answer answer = NameResolver::numeric(chain_.lastAddress);
        EXPECT_TRUE(answer.ok());
        return answer.ok() ? answer.addresses.front() : NameResolver::Address{};
    }

    NetworkLab::ChainTopology chain_;
};

TEST_F(TracerouteLab, EachRouterThenTheTarget)
{
    auto listener = lab().start(chain_.last, NetworkLab::labServer(), {QStringLiteral("tcp-listen"), QStringLiteral("80")});
    ASSERT_TRUE(listener && listener->waitForOutput("ready"));

    NetworkLab::Enter inside(lab(), chain_.first);
    ASSERT_TRUE(inside.ok());
    QList<int> announced;
    TracerouteProber::Observer observer;
    observer.probing = [&](int ttl) { announced.append(ttl); };
    TracerouteProber::Options options;
    options.timeout = std::chrono::milliseconds(1500);
    const auto probes = TracerouteProber::trace(target(), options, observer);

    ASSERT_EQ(probes.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(probes[i].ttl, int(i + 1));
        EXPECT_EQ(probes[i].outcome, Outcome::timeExceeded) << i;
        EXPECT_EQ(probes[i].address, chain_.routers[i].address) << i;
        EXPECT_EQ(probes[i].icmpType, 11);
        ASSERT_TRUE(probes[i].latencyMs.has_value());
        EXPECT_GT(*probes[i].latencyMs, 0.0);
    }
    EXPECT_EQ(probes[3].ttl, 4);
    EXPECT_EQ(probes[3].outcome, Outcome::reached);
    EXPECT_EQ(probes[3].address, chain_.lastAddress);
    EXPECT_EQ(probes[3].error, 0); // connected, not refused
    EXPECT_TRUE(probes[3].latencyMs.has_value());
    EXPECT_EQ(announced, (QList<int>{1, 2, 3, 4}));
}

TEST_F(TracerouteLab, ASilentRouterIsATimeOutAndTheHopsBehindItStillShow)
{
    silence(1);
    NetworkLab::Enter inside(lab(), chain_.first);
    ASSERT_TRUE(inside.ok());
    TracerouteProber::Options options;
    options.timeout = std::chrono::milliseconds(600);
    const auto probes = TracerouteProber::trace(target(), options); // nothing listens: refused

    ASSERT_EQ(probes.size(), 4u);
    EXPECT_EQ(probes[0].address, chain_.routers[0].address);
    EXPECT_EQ(probes[1].outcome, Outcome::timedOut);
    EXPECT_TRUE(probes[1].address.isEmpty());
    EXPECT_FALSE(probes[1].latencyMs.has_value());
    EXPECT_EQ(probes[2].address, chain_.routers[2].address);
    EXPECT_EQ(probes[2].outcome, Outcome::timeExceeded);
    EXPECT_EQ(probes[3].outcome, Outcome::reached);
    EXPECT_EQ(probes[3].address, chain_.lastAddress);
    EXPECT_EQ(probes[3].error, ECONNREFUSED);
}

TEST_F(TracerouteLab, ARouterThatReportsTheTargetUnreachableEndsThePath)
{
    // r2 refuses to forward towards the target's subnet and says so (ICMP "administratively prohibited").
    const QString targetSubnet = chain_.lastAddress.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".0/24");
    ASSERT_TRUE(lab().ip(chain_.routers[1].name, {QStringLiteral("route"), QStringLiteral("add"),
                                                     QStringLiteral("prohibit"), targetSubnet}));
    NetworkLab::Enter inside(lab(), chain_.first);
    ASSERT_TRUE(inside.ok());
    const auto probes = TracerouteProber::trace(target(), {});

    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0].outcome, Outcome::timeExceeded);
    EXPECT_EQ(probes[1].outcome, Outcome::unreachable);
    EXPECT_EQ(probes[1].address, chain_.routers[1].address);
    EXPECT_EQ(probes[1].icmpType, 3);
    EXPECT_EQ(probes[1].icmpCode, 13);
    EXPECT_TRUE(probes[1].latencyMs.has_value());
}

TEST_F(TracerouteLab, ThereIsNoRouteAtAll)
{
    ASSERT_TRUE(lab().cut(chain_.links.front()));
    NetworkLab::Enter inside(lab(), chain_.first);
    ASSERT_TRUE(inside.ok());
    const auto probes = TracerouteProber::trace(target(), {});
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].outcome, Outcome::failed);
    EXPECT_EQ(probes[0].error, ENETUNREACH);
    EXPECT_TRUE(probes[0].address.isEmpty());
}

// Without a route nothing is sent: the service says so instead of showing a hop that timed out.
TEST_F(TracerouteLab, TheServiceReportsThatThereIsNoRoute)
{
    ASSERT_TRUE(lab().cut(chain_.links.front()));
    NetworkLab::Enter inside(lab(), chain_.first);
    ASSERT_TRUE(inside.ok());
    NetworkDiagnosticsService::Config config;
    config.reverseLookup = [](const QString &) { return std::optional<QString>(); };
    NetworkDiagnosticsService service(config);
    service.runTraceroute(chain_.lastAddress, 30);
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningTraceroute(); }));
    EXPECT_TRUE(service.tracerouteResults().isEmpty());
    EXPECT_EQ(service.tracerouteError(),
        QStringLiteral("Could not trace the route to \u201c%1\u201d: Network is unreachable").arg(chain_.lastAddress));
}

// The service end to end: published hops, names, and the silent router.
TEST_F(TracerouteLab, TheServicePublishesThePathWithNames)
{
    silence(0);
    NetworkDiagnosticsService::Config config;
    config.hopTimeout = std::chrono::milliseconds(600);
    const QString r2 = chain_.routers[1].address;
    config.reverseLookup = [r2](const QString &address) -> std::optional<QString> {
        if (address == r2)
            return QStringLiteral("core|router*.lab");
        return std::nullopt;
    };

    NetworkLab::Enter inside(lab(), chain_.first); // the run's thread starts in here
    ASSERT_TRUE(inside.ok());
    NetworkDiagnosticsService service(config);
    QList<int> progress;
    QObject::connect(&service, &NetworkDiagnosticsService::tracerouteProgressChanged, &service, [&] {
        progress.append(service.tracerouteProgress());
        // A hop is published only after its number was shown as the one being probed.
        EXPECT_EQ(service.tracerouteResults().size(), service.tracerouteProgress() - 1);
    });
    service.runTraceroute(chain_.lastAddress, 30);
    ASSERT_TRUE(waitUntil([&] { return !service.isRunningTraceroute(); }));

    const auto hops = service.tracerouteResults();
    ASSERT_EQ(hops.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hops[i].hopNumber, i + 1);
    EXPECT_TRUE(hops[0].isTimeout);
    EXPECT_FALSE(hops[0].ipAddress.has_value());
    EXPECT_EQ(hops[1].ipAddress, r2);
    EXPECT_EQ(hops[1].hostname, QStringLiteral("core|router*.lab"));
    EXPECT_EQ(hops[2].ipAddress, chain_.routers[2].address);
    EXPECT_FALSE(hops[2].hostname.has_value());
    EXPECT_EQ(hops[3].ipAddress, chain_.lastAddress);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(hops[i].isTimeout);
        EXPECT_TRUE(hops[i].latencyMs.has_value());
    }
    EXPECT_EQ(progress, (QList<int>{1, 2, 3, 4}));

    // The report shows the path, the name escaped.
    const QString md = service.generateDiagnosticsReport().toMarkdown();
    EXPECT_TRUE(md.contains(QStringLiteral("| 1 | * | - | N/A |")));
    EXPECT_TRUE(md.contains(QStringLiteral("| 2 | %1 | core\\|router\\*.lab | ").arg(r2))) << md.toStdString();
}

// The Diagnostics screen over the lab, through its widgets: the route with its end, a router that
// declares the target unreachable, and a name that cannot be resolved because the DNS server is
// out of reach (the system resolver with its own configuration; its queries stay in the lab).
TEST_F(TracerouteLab, TheScreenShowsHowEachRouteEnded)
{
    // The routers limit their ICMP errors as a kernel does by default. (Without a limit, the
    // kernel empties the bucket that its time-exceeded and unreachable answers share at every
    // time-exceeded, so a router stays mute about an unreachable target for a second after a
    // trace through it: the second trace below would see silence, then its verdict 15 hops late.)
    for (const auto &router : chain_.routers)
        ASSERT_TRUE(lab().sysctl(router.name, QStringLiteral("net.ipv4.icmp_ratelimit"), QStringLiteral("1000")));
    auto listener = lab().start(chain_.last, NetworkLab::labServer(), {QStringLiteral("tcp-listen"), QStringLiteral("80")});
    ASSERT_TRUE(listener && listener->waitForOutput("ready"));
    NetworkLab::Enter inside(lab(), chain_.first); // the traces' threads start in here
    ASSERT_TRUE(inside.ok());

    NetworkDiagnosticsView::Options options;
    options.service.reverseLookup = [](const QString &) { return std::optional<QString>(); };
    options.service.networkInfo = [] { return std::optional<NetworkInfo>(); };
    NetworkDiagnosticsView screen(options);
    screen.resize(950, 900);
    screen.show();
    TracerouteTabView &tab = *screen.tracerouteTab();
    const auto traceTo = [&](const QString &host) {
        tab.hostField()->setText(host);
        emit tab.hostField()->textEdited(host);
        tab.traceButton()->click();
        const bool ended = waitUntil([&] { return !screen.service().isRunningTraceroute(); });
        screen.refresh();
        return ended;
    };
    const auto badgeOf = [&](size_t row) {
        auto *badge = tab.hopRows()[row]->findChild<TextChip *>(QStringLiteral("hopBadge"));
        return badge ? badge->text() : QString();
    };

    // Through the three routers to the target.
    ASSERT_TRUE(traceTo(chain_.lastAddress));
    EXPECT_EQ(tab.routeTitle()->text(), QStringLiteral("Route to ") + chain_.lastAddress);
    EXPECT_EQ(tab.hopCount()->text(), QStringLiteral("4 hops"));
    ASSERT_EQ(tab.hopRows().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(badgeOf(i), QString()) << i;
    EXPECT_EQ(tab.outcomeLabel()->text(), QStringLiteral("Reached %1 at hop 4").arg(chain_.lastAddress));
    EXPECT_TRUE(tab.diagramCard()->isVisible());
    ASSERT_EQ(tab.diagram()->nodes().size(), 4u);
    EXPECT_FALSE(tab.errorRow()->isVisible());

    // r2 declares the target's network unreachable: the route ends there, and says so.
    const QString targetSubnet = chain_.lastAddress.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".0/24");
    ASSERT_TRUE(lab().ip(chain_.routers[1].name, {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("prohibit"), targetSubnet}));
    ASSERT_TRUE(traceTo(chain_.lastAddress));
    ASSERT_EQ(tab.hopRows().size(), 2u);
    EXPECT_EQ(badgeOf(0), QString());
    EXPECT_EQ(badgeOf(1), QStringLiteral("Unreachable"));
    EXPECT_EQ(tab.outcomeLabel()->text(),
        QStringLiteral("%1 reported the target unreachable at hop 2").arg(chain_.routers[1].address));
    EXPECT_EQ(tab.diagram()->nodes().size(), 0u); // fewer than 3 hops: no diagram
    EXPECT_FALSE(tab.diagramCard()->isVisible());

    // The client reaches the lab's subnets only; the DNS server of its resolver is out of reach.
    if (!resolverStaysInNamespace())
        GTEST_SKIP() << "name lookups here may be answered from outside the namespace";
    ASSERT_TRUE(lab().ip(chain_.first, {QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default")}));
    ASSERT_TRUE(lab().ip(chain_.first, {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("10.232.0.0/16"),
                                           QStringLiteral("via"), chain_.routers[0].address}));
    ASSERT_TRUE(traceTo(QStringLiteral("no-such-host.invalid")));
    EXPECT_FALSE(tab.resultsCard()->isVisible());
    EXPECT_TRUE(tab.errorRow()->isVisible());
    EXPECT_TRUE(tab.errorLabel()->text().startsWith(QStringLiteral("Could not resolve \u201cno-such-host.invalid\u201d: ")))
        << tab.errorLabel()->text().toStdString();
    EXPECT_TRUE(screen.service().tracerouteResults().isEmpty());
}

} // namespace
} // namespace tesmar::test
