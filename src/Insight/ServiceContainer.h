#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "Core/Protocols/TimeProviding.h"
#include "Insight/NetworkProbing.h"
#include "Insight/NotificationScheduling.h"
#include "Insight/SimulatedNetworkScenario.h"
#include "Insight/SystemStateProviding.h"
#include "Insight/TracerouteProviding.h"

namespace tesmar {

// The process-wide holder of the insight layer's providers: the clock, and optionally a prober, a
// path tracer, a notification scheduler and a source of desktop state. Whoever builds an insight
// service hands it `ServiceContainer::shared().timeProvider()`, so a test (or a simulation) can put
// a mock clock in its place for everything built afterwards.
//
// The accessors are safe from any thread. A provider that was handed out stays alive while its
// user holds the pointer, even when it is replaced here meanwhile.
class ServiceContainer {
public:
    // The one instance, made on first use: a system clock, no other provider, not simulating.
    static ServiceContainer &shared();

    ServiceContainer(const ServiceContainer &) = delete;
    ServiceContainer &operator=(const ServiceContainer &) = delete;

    std::shared_ptr<TimeProviding> timeProvider() const;
    // A null pointer puts a new system clock back.
    void setTimeProvider(std::shared_ptr<TimeProviding> provider);

    std::shared_ptr<NetworkProbing> networkProbe() const;
    void setNetworkProbe(std::shared_ptr<NetworkProbing> probe);

    std::shared_ptr<TracerouteProviding> tracerouteProvider() const;
    void setTracerouteProvider(std::shared_ptr<TracerouteProviding> provider);

    std::shared_ptr<NotificationScheduling> notificationScheduler() const;
    void setNotificationScheduler(std::shared_ptr<NotificationScheduling> scheduler);

    std::shared_ptr<SystemStateProviding> systemStateProvider() const;
    void setSystemStateProvider(std::shared_ptr<SystemStateProviding> provider);

    bool isSimulationMode() const;
    void setSimulationMode(bool on);

    std::optional<SimulatedNetworkScenario> simulatedNetworkScenario() const;
    void setSimulatedNetworkScenario(std::optional<SimulatedNetworkScenario> scenario);

    // Back to the state of a new container (tests call it when they are done).
    void reset();

private:
    ServiceContainer();

    template <typename T> T read(const T &field) const
    {
        std::lock_guard lock(mutex_);
        return field;
    }
    // The replaced value leaves with `value`, after the lock is released: a provider's destructor
    // may do anything.
    template <typename T> void write(T &field, T value)
    {
        std::lock_guard lock(mutex_);
        std::swap(field, value);
    }

    mutable std::mutex mutex_;
    std::shared_ptr<TimeProviding> timeProvider_;
    std::shared_ptr<NetworkProbing> networkProbe_;
    std::shared_ptr<TracerouteProviding> tracerouteProvider_;
    std::shared_ptr<NotificationScheduling> notificationScheduler_;
    std::shared_ptr<SystemStateProviding> systemStateProvider_;
    bool isSimulationMode_ = false;
    std::optional<SimulatedNetworkScenario> simulatedNetworkScenario_;
};

} // namespace tesmar
