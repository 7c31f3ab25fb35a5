#include "Core/Protocols/MockTimeProvider.h"

namespace tesmar {

MockTimeProvider::MockTimeProvider(Date start) : _now(start) {}

Date MockTimeProvider::now() const
{
    std::lock_guard lock(mutex_);
    return _now;
}

double MockTimeProvider::uptimeSeconds() const
{
    std::lock_guard lock(mutex_);
    return uptime_;
}

void MockTimeProvider::sleep(double seconds) { advance(seconds); }

void MockTimeProvider::set(Date date)
{
    std::lock_guard lock(mutex_);
    _now = date;
}

void MockTimeProvider::advance(double seconds)
{
    std::lock_guard lock(mutex_);
    _now = addSeconds(_now, seconds);
    if (seconds > 0)
        uptime_ += seconds;
}

} // namespace tesmar
