#pragma once

#include "Utilities/Date.h"

namespace tesmar {

// The clock every service reads "now" from, so tests can run on a fake clock.
class TimeProviding {
public:
    virtual ~TimeProviding() = default;

    // The current instant, by the wall clock: set by the user or by time sync, it may jump either way.
    virtual Date now() const = 0;

    // Seconds since the machine started, the time it slept included. No one sets this clock: what it
    // measures between two readings is how long passed, whatever was done to the wall clock meanwhile.
    virtual double uptimeSeconds() const = 0;

    // Waits the given number of seconds. The system clock blocks the calling thread, so it is only
    // called off the main thread; the mock clock moves its instant forward and returns at once.
    virtual void sleep(double seconds) = 0;
};

} // namespace tesmar
