#include "Insight/ServiceContainer.h"

#include "Core/Protocols/SystemTimeProvider.h"

namespace tesmar {

ServiceContainer &ServiceContainer::shared()
{
    static ServiceContainer instance; // made once, thread-safely, on first use
    return instance;
}

ServiceContainer::ServiceContainer() : timeProvider_(std::make_shared<SystemTimeProvider>()) {}

std::shared_ptr<TimeProviding> ServiceContainer::timeProvider() const { return read(timeProvider_); }

void ServiceContainer::setTimeProvider(std::shared_ptr<TimeProviding> provider)
{
    write(timeProvider_, provider ? std::move(provider) : std::make_shared<SystemTimeProvider>());
}

std::shared_ptr<NetworkProbing> ServiceContainer::networkProbe() const { return read(networkProbe_); }

void ServiceContainer::setNetworkProbe(std::shared_ptr<NetworkProbing> probe) { write(networkProbe_, std::move(probe)); }

std::shared_ptr<TracerouteProviding> ServiceContainer::tracerouteProvider() const { return read(tracerouteProvider_); }

void ServiceContainer::setTracerouteProvider(std::shared_ptr<TracerouteProviding> provider)
{
    write(tracerouteProvider_, std::move(provider));
}

std::shared_ptr<NotificationScheduling> ServiceContainer::notificationScheduler() const
{
    return read(notificationScheduler_);
}

void ServiceContainer::setNotificationScheduler(std::shared_ptr<NotificationScheduling> scheduler)
{
    write(notificationScheduler_, std::move(scheduler));
}

std::shared_ptr<SystemStateProviding> ServiceContainer::systemStateProvider() const { return read(systemStateProvider_); }

void ServiceContainer::setSystemStateProvider(std::shared_ptr<SystemStateProviding> provider)
{
    write(systemStateProvider_, std::move(provider));
}

bool ServiceContainer::isSimulationMode() const { return read(isSimulationMode_); }

void ServiceContainer::setSimulationMode(bool on) { write(isSimulationMode_, on); }

std::optional<SimulatedNetworkScenario> ServiceContainer::simulatedNetworkScenario() const
{
    return read(simulatedNetworkScenario_);
}

void ServiceContainer::setSimulatedNetworkScenario(std::optional<SimulatedNetworkScenario> scenario)
{
    write(simulatedNetworkScenario_, std::move(scenario));
}

void ServiceContainer::reset()
{
    setTimeProvider(nullptr);
    setNetworkProbe(nullptr);
    setTracerouteProvider(nullptr);
    setNotificationScheduler(nullptr);
    setSystemStateProvider(nullptr);
    setSimulationMode(false);
    setSimulatedNetworkScenario(std::nullopt);
}

} // namespace tesmar
