#include "Core/Protocols/SystemTimeProvider.h"

#include <cmath>
#include <thread>

#include <time.h>

namespace tesmar {

Date SystemTimeProvider::now() const { return systemNow(); }

double SystemTimeProvider::uptimeSeconds() const
{
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void SystemTimeProvider::sleep(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

SystemTimeProvider &SystemTimeProvider::shared()
{
    static SystemTimeProvider instance;
    return instance;
}

} // namespace tesmar
