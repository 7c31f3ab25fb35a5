#pragma once

#include <mutex>

#include "Core/Protocols/TimeProviding.h"

namespace tesmar {

// A clock that stands still until told to move. `sleep` advances it instead of waiting. advance()
// is time passing (the uptime moves with it; backwards, the wall clock alone is set back); set() is
// the wall clock being set, the uptime unchanged.
class MockTimeProvider final : public TimeProviding {
public:
    explicit MockTimeProvider(Date start = dateFromSecondsSince1970(1'700'000'000.0));

    Date now() const override;
    double uptimeSeconds() const override;
    void sleep(double seconds) override;

    void set(Date date);
    void advance(double seconds);

private:
    mutable std::mutex mutex_;
    Date _now;
    double uptime_ = 0;
};

} // namespace tesmar
