#include "Insight/ServiceContainer.h"

#include "Core/Protocols/SystemTimeProvider.h"

namespace tesmar {

ServiceContainer &ServiceContainer::shared()
{
    static ServiceContainer instance; // made once, thread-safely, on first use
    return instance;
}

ServiceContainer::ServiceContainer() : timeProvider_(std::make_shared<SystemTimeProvider>()) {}

std::shared_ptr<TimeProviding> ServiceContainer::timeProvider() const
{
    std::lock_guard lock(mutex_);
    return timeProvider_;
}

void ServiceContainer::setTimeProvider(std::shared_ptr<TimeProviding> provider)
{
    if (!provider)
        provider = std::make_shared<SystemTimeProvider>();
    std::lock_guard lock(mutex_);
    timeProvider_ = std::move(provider);
}

std::shared_ptr<NetworkProbing> ServiceContainer::networkProbe() const
{
    std::lock_guard lock(mutex_);
    return networkProbe_;
}

void ServiceContainer::setNetworkProbe(std::shared_ptr<NetworkProbing> probe)
{
    std::lock_guard lock(mutex_);
    networkProbe_ = std::move(probe);
}

std::shared_ptr<TracerouteProviding> ServiceContainer::tracerouteProvider() const
{
    std::lock_guard lock(mutex_);
    return tracerouteProvider_;
}

void ServiceContainer::setTracerouteProvider(std::shared_ptr<TracerouteProviding> provider)
{
    std::lock_guard lock(mutex_);
    tracerouteProvider_ = std::move(provider);
}

std::shared_ptr<NotificationScheduling> ServiceContainer::notificationScheduler() const
{
    std::lock_guard lock(mutex_);
    return notificationScheduler_;
}

void ServiceContainer::setNotificationScheduler(std::shared_ptr<NotificationScheduling> scheduler)
{
    std::lock_guard lock(mutex_);
    notificationScheduler_ = std::move(scheduler);
}

std::shared_ptr<SystemStateProviding> ServiceContainer::systemStateProvider() const
{
    std::lock_guard lock(mutex_);
    return systemStateProvider_;
}

void ServiceContainer::setSystemStateProvider(std::shared_ptr<SystemStateProviding> provider)
{
    std::lock_guard lock(mutex_);
    systemStateProvider_ = std::move(provider);
}

bool ServiceContainer::isSimulationMode() const
{
    std::lock_guard lock(mutex_);
    return isSimulationMode_;
}

void ServiceContainer::setSimulationMode(bool on)
{
    std::lock_guard lock(mutex_);
    isSimulationMode_ = on;
}

std::optional<SimulatedNetworkScenario> ServiceContainer::simulatedNetworkScenario() const
{
    std::lock_guard lock(mutex_);
    return simulatedNetworkScenario_;
}

void ServiceContainer::setSimulatedNetworkScenario(std::optional<SimulatedNetworkScenario> scenario)
{
    std::lock_guard lock(mutex_);
    simulatedNetworkScenario_ = std::move(scenario);
}

void ServiceContainer::reset()
{
    // The old providers are released outside the lock: their destructors may do anything.
    std::shared_ptr<TimeProviding> clock = std::make_shared<SystemTimeProvider>();
    std::shared_ptr<NetworkProbing> probe;
    std::shared_ptr<TracerouteProviding> tracer;
    std::shared_ptr<NotificationScheduling> scheduler;
    std::shared_ptr<SystemStateProviding> state;
    {
        std::lock_guard lock(mutex_);
        std::swap(timeProvider_, clock);
        std::swap(networkProbe_, probe);
        std::swap(tracerouteProvider_, tracer);
        std::swap(notificationScheduler_, scheduler);
        std::swap(systemStateProvider_, state);
        isSimulationMode_ = false;
        simulatedNetworkScenario_.reset();
    }
}

} // namespace tesmar
