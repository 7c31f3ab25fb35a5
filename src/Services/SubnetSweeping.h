#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "Services/SweepPlan.h"

namespace tesmar {

// The part of a device scan that probes the addresses of a sweep plan. The real one is
// SubnetSweep; tests put a scripted one in its place.
//
// Lives on the thread that made it and reports there, always from the event loop (never from
// inside `start`). Every address of the plan is reported at most once.
class SubnetSweeping : public QObject {
    Q_OBJECT
public:
    // What the probes found out about a host that is there.
    struct Findings {
        QString address;
        std::optional<QString> macAddress; // from a complete ARP entry, as the kernel prints it
        std::vector<int> openPorts;        // TCP ports that accepted a connection, in answer order
        double responseTimeMs = 0;         // from the first probe until the last one ended
        bool operator==(const Findings &) const = default;
    };

    struct Callbacks {
        // Whether an address is already represented (this computer, the gateway, a device found by
        // service browsing): such an address is reported without being probed.
        std::function<bool(const QString &address)> isKnown;
        // One address handled: `probed` tells whether probes went out for it; `findings` are set
        // only when the host gave evidence of being there.
        std::function<void(const QString &address, bool probed, const std::optional<Findings> &findings)> hostHandled;
        // Every started host has been reported (all of them, or after a cancel the ones in flight).
        std::function<void()> finished;
    };

    using QObject::QObject;
    ~SubnetSweeping() override = default;

    virtual void start(const SweepPlan &plan, Callbacks callbacks) = 0;
    // Starts no further host. Hosts being probed finish and are reported; then `finished`.
    virtual void cancel() = 0;
};

} // namespace tesmar
