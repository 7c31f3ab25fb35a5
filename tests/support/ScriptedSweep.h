#pragma once

#include <optional>

#include "Services/SubnetSweeping.h"

namespace tesmar::test {

// A device-scan sweep that does nothing by itself: the test reports hosts and the end through it.
class ScriptedSweep final : public SubnetSweeping {
public:
    void start(const SweepPlan &plan, Callbacks callbacks) override
    {
        this->plan = plan;
        this->callbacks = std::move(callbacks);
        started = true;
    }
    void cancel() override { ++cancels; }

    void host(const QString &address, std::optional<Findings> findings = std::nullopt)
    {
        const bool known = callbacks.isKnown(address);
        callbacks.hostHandled(address, !known, known ? std::nullopt : findings);
    }
    // Every address of the plan from `from` on, none of them there.
    void rest(std::size_t from)
    {
        for (std::size_t i = from; i < plan.addresses.size(); ++i)
            host(plan.addresses[i]);
    }
    void finish() { callbacks.finished(); }

    // What the sweep found out about a host that is there.
    static Findings found(const QString &address, std::vector<int> ports = {},
        std::optional<QString> mac = std::nullopt, double responseTimeMs = 12.5)
    {
        Findings f;
        f.address = address;
        f.openPorts = std::move(ports);
        f.macAddress = std::move(mac);
        f.responseTimeMs = responseTimeMs;
        return f;
    }

    SweepPlan plan;
    Callbacks callbacks;
    bool started = false;
    int cancels = 0;
};

} // namespace tesmar::test
