#pragma once

#include <optional>

#include <QString>

namespace tesmar {

// The state of the desktop that decides whether an alert should wait. Declared for the insight
// layer; nothing in the running program reads it yet.
class SystemStateProviding {
public:
    virtual ~SystemStateProviding() = default;

    virtual bool isScreenAsleep() const = 0;
    virtual bool isFocusModeActive() const = 0;
    virtual std::optional<QString> currentNetworkSSID() const = 0;
};

} // namespace tesmar
