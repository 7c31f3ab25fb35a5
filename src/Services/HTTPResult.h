#pragma once

#include <optional>

#include "Services/ProbeError.h"

namespace tesmar {

// The outcome of one HTTP HEAD probe.
struct HTTPResult {
    bool success = false;                 // a response with a status from 200 to 299
    std::optional<int> statusCode;        // absent without an HTTP response
    std::optional<double> responseTimeMs; // absent only when the URL was not usable
    std::optional<qint64> bytesReceived;  // body bytes; absent without an HTTP response
    std::optional<ProbeError> error;      // transport failures and time-outs

    bool operator==(const HTTPResult &) const = default;
};

} // namespace tesmar
