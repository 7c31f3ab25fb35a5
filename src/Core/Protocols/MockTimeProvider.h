#pragma once

#include <mutex>

#include "Core/Protocols/TimeProviding.h"

namespace tesmar {

// A clock that stands still until told to move. `sleep` advances it instead of waiting.
class MockTimeProvider final : public TimeProviding {
public:
    explicit MockTimeProvider(Date start = dateFromSecondsSince1970(1'700'000'000.0));

    Date now() const override;
    void sleep(double seconds) override;

    void set(Date date);
    void advance(double seconds);

private:
    mutable std::mutex mutex_;
    Date _now;
};

} // namespace tesmar
