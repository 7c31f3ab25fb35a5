#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "Platform/NeighbourTable.h"
#include "Services/GatewayPresence.h"
#include "support/NetlinkMessages.h"

using tesmar::GatewayPresence;
using tesmar::NeighbourTable;
namespace netlink = tesmar::test::netlink;

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

const Clock::time_point origin = Clock::now();

Clock::time_point at(double seconds)
{
    return origin + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

// The router's entry as the kernel reports it when read at `readAt` seconds, last confirmed at
// `confirmedAt` seconds (both from the start of the story).
std::optional<NeighbourTable::Entry> entry(unsigned state, double confirmedAt, double readAt)
{
    const bool resolved = state != NUD_FAILED && state != NUD_INCOMPLETE;
    const QByteArray datagram = netlink::neighbour(2, "192.168.1.1", state,
        resolved ? QByteArray("\x02\0\0\0\0\x01", 6) : QByteArray(),
        static_cast<quint32>(std::lround((readAt - confirmedAt) * 1000)));
    std::vector<NeighbourTable::Entry> entries;
    if (!NeighbourTable::parse(datagram, entries) || entries.size() != 1)
        return std::nullopt;
    return entries.front();
}

// One check of the story: started at `start`, its neighbour entry (if any) read at the end of it.
struct Step {
    const char *what;
    double start;
    bool internetAnswered;
    bool crossed = false;
    bool icmpError = false;
    unsigned state = 0; // 0: no entry
    double confirmedAt = 0;
    bool there = false;
};

// Tells each check of a story in turn, on one router, and compares the verdicts.
void tell(const std::vector<Step> &story, GatewayPresence &presence, const QString &gateway = QStringLiteral("192.168.1.1"))
{
    for (const Step &step : story) {
        GatewayPresence::Check check;
        check.gateway = gateway;
        check.interfaceName = QStringLiteral("eth0");
        check.startedAt = at(step.start);
        check.crossed = step.crossed;
        check.internetAnswered = step.internetAnswered || step.crossed;
        check.sentIcmpError = step.icmpError;
        check.readAt = at(step.start + 2.0);
        if (step.state != 0)
            check.neighbour = entry(step.state, step.confirmedAt, step.start + 2.0);
        EXPECT_EQ(presence.judge(check), step.there) << step.what << " (check at " << step.start << " s)";
    }
}

} // namespace

// The router leaves the link right after a check that went through it: the kernel keeps its entry
// reachable (confirmed by that check's connection) for tens of seconds more, then checks it and
// fails. It is gone from the first check that met it.
TEST(GatewayPresence, ARouterThatLeftTheLinkIsGoneFromTheFirstCheckThatMeetsIt)
{
    GatewayPresence presence;
    tell({
             {"traffic crossed it", 0, true, true, false, NUD_REACHABLE, 0.1, true},
             {"nothing answers: its entry still reachable", 2, false, false, false, NUD_REACHABLE, 0.1, false},
             {"still reachable", 4, false, false, false, NUD_REACHABLE, 0.1, false},
             {"the kernel checks it", 36, false, false, false, NUD_PROBE, 0.1, false},
             {"and got no answer", 40, false, false, false, NUD_FAILED, 0, false},
             {"back, it answers the kernel", 44, false, false, false, NUD_REACHABLE, 45.0, true},
             {"and traffic crosses it", 46, true, true, false, NUD_REACHABLE, 46.1, true},
         },
        presence);
}

// Its uplink dies without a word: at first nothing tells the router from a router gone; once the
// kernel has asked it again and it answered, it is there for the rest of the outage.
TEST(GatewayPresence, ARouterWhoseUplinkDiedSilentlyIsThereOnceItAnsweredTheKernelAgain)
{
    GatewayPresence presence;
    tell({
             {"traffic crossed it", 0, true, true, false, NUD_REACHABLE, 0.1, true},
             {"nothing answers", 2, false, false, false, NUD_REACHABLE, 0.1, false},
             {"the kernel is about to check it", 24, false, false, false, NUD_DELAY, 0.1, false},
             {"it answered the kernel", 30, false, false, false, NUD_REACHABLE, 31.0, true},
             {"the same confirmation, later in the outage", 40, false, false, false, NUD_REACHABLE, 31.0, true},
             {"the kernel checks it again", 70, false, false, false, NUD_DELAY, 31.0, true},
             {"now it did not answer", 80, false, false, false, NUD_FAILED, 0, false},
             {"what it showed before counts no more", 82, false, false, false, NUD_REACHABLE, 31.0, false},
             {"it answers again", 84, false, false, false, NUD_REACHABLE, 85.0, true},
         },
        presence);
}

// Its uplink is down and it says so ("unreachable" for the probe's packets): it is there, also in
// the checks whose error its rate limit swallowed, until the kernel finds it gone. An outage that
// ends and a new one that begins start the doubt afresh.
TEST(GatewayPresence, ARouterThatAnsweredForItsUplinkIsThereForTheRestOfTheOutage)
{
    GatewayPresence presence;
    tell({
             {"traffic crossed it", 0, true, true, false, NUD_REACHABLE, 0.1, true},
             {"its unreachable", 2, false, false, true, 0, 0, true},
             {"its error swallowed by its rate limit", 4, false, false, false, NUD_REACHABLE, 0.1, true},
             {"again", 6, false, false, false, NUD_DELAY, 0.1, true},
             {"the kernel found it gone", 40, false, false, false, NUD_FAILED, 0, false},
             {"no error since", 42, false, false, false, NUD_INCOMPLETE, 0, false},
             {"all answers again", 50, true, true, false, NUD_REACHABLE, 50.1, true},
             {"a new outage: silent", 52, false, false, false, NUD_REACHABLE, 50.1, false},
         },
        presence);
}

// The internet answers by another way (a full tunnel): the router shows itself only on its link. An
// entry the kernel keeps checking counts; one it asked without an answer does not, nor does one it
// never checks (static or address-less); a confirmation from before such a failure counts no more.
TEST(GatewayPresence, UnderATunnelTheRouterIsThereByWhatTheKernelKeepsCheckingOfIt)
{
    GatewayPresence presence;
    tell({
             {"reachable", 0, true, false, false, NUD_REACHABLE, -20, true},
             {"delay", 2, true, false, false, NUD_DELAY, -20, true},
             {"probe", 4, true, false, false, NUD_PROBE, -20, true},
             {"stale", 6, true, false, false, NUD_STALE, -300, true},
             {"static", 8, true, false, false, NUD_PERMANENT, 9, false},
             {"no entry", 10, true, false, false, 0, 0, false},
             {"failed", 12, true, false, false, NUD_FAILED, 0, false},
             {"confirmed before the failure", 14, true, false, false, NUD_REACHABLE, 13, false},
             {"incomplete", 16, true, false, false, NUD_INCOMPLETE, 0, false},
             {"confirmed after", 18, true, false, false, NUD_REACHABLE, 19, true},
             {"the tunnel goes silent", 20, false, false, false, NUD_REACHABLE, 19, false},
         },
        presence);
}

// Checks overlap and finish in any order: a silent check that finishes after a later one was
// answered does not begin an outage of its own; a silent check after that one does.
TEST(GatewayPresence, ChecksThatFinishOutOfOrderAreJudgedByTheOrderTheyStarted)
{
    GatewayPresence presence;
    tell({
             {"a later check answered through it", 12, true, true, false, 0, 0, true},
             {"an earlier one, silent, confirmed after it began", 10, false, false, false, NUD_REACHABLE, 11, true},
             {"an earlier one, silent, confirmed before it began", 8, false, false, false, NUD_REACHABLE, 7, false},
             {"a silent check after the answer", 14, false, false, false, NUD_REACHABLE, 12.1, false},
         },
        presence);
}

// What one router showed proves nothing about another (a new network, the same address).
TEST(GatewayPresence, AnotherRouterStartsWithNothingOfTheLastOne)
{
    GatewayPresence presence;
    tell({
             {"traffic crossed it", 0, true, true, false, 0, 0, true},
             {"its unreachable", 2, false, false, true, 0, 0, true},
             {"swallowed", 4, false, false, false, NUD_REACHABLE, 0.1, true},
         },
        presence);
    tell({{"another router, silent", 6, false, false, false, NUD_REACHABLE, 0.1, false}}, presence,
        QStringLiteral("192.168.1.254"));
}
