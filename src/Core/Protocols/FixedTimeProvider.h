#pragma once

#include "Core/Protocols/TimeProviding.h"

namespace tesmar {

// A clock that always shows one instant, for work handed to another thread: the worker reads the
// moment it was started at, never an object of the thread that started it. `sleep` returns at once.
class FixedTimeProvider final : public TimeProviding {
public:
    explicit FixedTimeProvider(Date instant) : instant_(instant) {}

    Date now() const override { return instant_; }
    void sleep(double) override {}

private:
    Date instant_;
};

} // namespace tesmar
