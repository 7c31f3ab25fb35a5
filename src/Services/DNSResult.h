#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Services/ProbeError.h"

namespace tesmar {

// The outcome of one name lookup.
struct DNSResult {
    bool success = false;
    std::optional<double> resolutionTimeMs; // present on failure too
    std::vector<QString> addresses;         // numeric, in resolver order
    std::optional<ProbeError> error;        // domain "DNS", code = getaddrinfo's return code

    bool operator==(const DNSResult &) const = default;
};

} // namespace tesmar
