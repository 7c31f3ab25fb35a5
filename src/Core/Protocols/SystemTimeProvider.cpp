#include "Core/Protocols/SystemTimeProvider.h"

#include <cmath>
#include <thread>

namespace tesmar {

Date SystemTimeProvider::now() const { return systemNow(); }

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
