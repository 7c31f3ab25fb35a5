#pragma once

#include <chrono>
#include <optional>

#include <QString>

#include "Platform/NeighbourTable.h"

namespace tesmar {

// Whether the router of the default route is there in a health check, also when it did not answer
// the connection to it. Many routers forward everything and ignore connections to themselves (the
// host of a virtual machine, a router whose own ports are filtered, an office's gateway that drops
// what is sent to it). Such a router is there when something of its own answered:
//  - the internet probe's connection was answered through it: the kernel's route for that
//    connection, asked as it was made, left by the default route's interface to this router;
//  - an ICMP error from it came back for a probe's packets (its uplink is down, it refuses);
//  - its neighbour entry (ARP, or neighbour discovery on IPv6), which the kernel confirms when the
//    router answers its requests or a connection through it makes progress, was confirmed since
//    the router was last in doubt.
//
// What each proves, and when. The first two are answers within the check. A neighbour entry is
// not: the kernel keeps one reachable for up to 45 s after its last confirmation without asking
// again, and then checks it only when it is used (about 5 s later). A router that has left the link
// keeps a reachable entry that long, so an entry counts only with a confirmation later than the
// last doubt about the router:
//  - a run of checks whose internet probes went unanswered began (the start of its first check):
//    nothing that went through the router came back, so it may have gone. Within the run the router
//    is there once it showed itself after the run began (an answer of its own, or a confirmation
//    the kernel got by asking it again), and stays there for the rest of the run: what fails then
//    lies beyond it. A probe that was answered ends the run.
//  - its entry was read failed or incomplete: the kernel asked and it did not answer.
// Without either (the internet answered, by whatever way), an entry the kernel keeps checking
// counts as it stands: the kernel itself finds out within seconds of using it when the router has
// gone, and the check's own connection to the router uses it.
//
// A router that leaves the link is therefore unreachable from the first check that meets it, as
// one that answers connections is; one whose uplink dies without a word is at first unreachable
// too (nothing tells the two apart), until the kernel's next check of its entry is answered.
class GatewayPresence {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // What one check saw of the router.
    struct Check {
        QString gateway;       // the router as the check reached it ("10.0.0.1", "fe80::1%eth0")
        QString interfaceName; // the default route's interface
        TimePoint startedAt;
        bool answered = false;         // its connection was accepted or refused
        bool crossed = false;          // the internet probe was answered through it
        bool sentIcmpError = false;    // an ICMP error from it came back for a probe's packets
        bool internetAnswered = false; // the internet probe was answered, whichever way it went
        // Its neighbour entry on that interface as read at `readAt`; absent when the kernel has
        // none or it was not read.
        std::optional<NeighbourTable::Entry> neighbour;
        TimePoint readAt;
    };

    // Whether the router was there in `check`, judged with what the checks before showed; keeps
    // what this one shows. Checks come as they complete, whatever the order they started in.
    bool judge(const Check &check);

    // The check itself had an answer of the router's (its neighbour entry is then not needed).
    static bool answeredItself(const Check &check) { return check.answered || check.crossed || check.sentIcmpError; }

private:
    void noteProof(TimePoint at);

    QString gateway_;
    QString interfaceName_;
    // The latest start of a check whose internet probe was answered.
    std::optional<TimePoint> answeredAt_;
    // The start of the first check of the current run of unanswered internet probes.
    std::optional<TimePoint> failingSince_;
    // The latest moment the router showed itself within that run.
    std::optional<TimePoint> provenInRun_;
    // The latest reading of its entry as failed or incomplete.
    std::optional<TimePoint> unansweredAt_;
};

} // namespace tesmar
