#pragma once

#include "Core/Protocols/TimeProviding.h"

namespace tesmar {

// A clock that shows one instant, for work handed to another thread: the worker reads the moment
// the work was asked for at, never an object of the thread that asked. A worker that takes one
// piece of work after another sets the clock to each one's moment. `sleep` returns at once; its
// uptime stands still too.
// Not for use by two threads at once.
class FixedTimeProvider final : public TimeProviding {
public:
    explicit FixedTimeProvider(Date instant = systemNow()) : instant_(instant) {}

    Date now() const override { return instant_; }
    double uptimeSeconds() const override { return 0; }
    void sleep(double) override {}
    void set(Date instant) { instant_ = instant; }

private:
    Date instant_;
};

} // namespace tesmar
