#pragma once

#include <functional>

#include <QString>

#include "Insight/TracerouteResult.h"

namespace tesmar {

// Something that traces the path to a host hop by hop.
class TracerouteProviding {
public:
    using Completion = std::function<void(const TracerouteResult &)>;

    virtual ~TracerouteProviding() = default;

    // Traces the path to `destination` (a host name or numeric address, passed on unchanged), at
    // most `maxHops` hops, waiting at most `timeout` seconds per hop. The completion runs exactly
    // once, later (never inside this call), on the provider's thread from its event loop, and never
    // after the provider is destroyed. A run cannot fail as a whole: what went wrong is told by the
    // result (time-out hops, `completed` false, `error`).
    virtual void traceroute(const QString &destination, int maxHops, double timeout, Completion completion) = 0;
};

} // namespace tesmar
