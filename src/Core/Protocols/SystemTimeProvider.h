#pragma once

#include "Core/Protocols/TimeProviding.h"

namespace tesmar {

// The real wall clock.
class SystemTimeProvider final : public TimeProviding {
public:
    Date now() const override;
    // CLOCK_BOOTTIME: it runs on while the machine is suspended, as the wall clock does.
    double uptimeSeconds() const override;
    void sleep(double seconds) override;

    // A process-wide instance, for services created without an explicit clock.
    static SystemTimeProvider &shared();
};

} // namespace tesmar
