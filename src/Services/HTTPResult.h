#pragma once

#include <optional>

#include "Platform/NameResolver.h"
#include "Services/ProbeError.h"

namespace tesmar {

// The outcome of one HTTP HEAD probe.
struct HTTPResult {
    bool success = false;                 // a response with a status from 200 to 299
    std::optional<int> statusCode;        // absent without an HTTP response
    // The request's own, from connecting to the answer (without the lookup of its host); absent
    // when the URL was not usable or its host not found.
    std::optional<double> responseTimeMs;
    std::optional<qint64> bytesReceived;  // body bytes; absent without an HTTP response
    // Transport failures and time-outs (domain "HTTP"); a host whose name could not be found
    // (domain "DNS", getaddrinfo's code).
    std::optional<ProbeError> error;

    // The request failed because its host's name could not be found.
    bool hostNotFound() const { return error && error->domain == QLatin1String("DNS"); }
    // ... because the resolver failed to answer for it (no answer in time, a server failure or a
    // refusal), not because it answered that the name has no address.
    bool resolverFailed() const { return hostNotFound() && !NameResolver::nameHasNoAddress(error->code); }

    bool operator==(const HTTPResult &) const = default;
};

} // namespace tesmar
