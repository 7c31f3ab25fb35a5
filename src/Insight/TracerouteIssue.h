#pragma once

#include <QString>

namespace tesmar {

// One thing wrong with a traced route, at one hop.
struct TracerouteIssue {
    enum class IssueType { timeout, highLatency, routeIncomplete, asnChange };
    // Where the trouble lies: the local network, the provider, somewhere beyond, or the route as a whole.
    enum class Severity { local, isp, remote, critical };

    int hopNumber = 0;
    IssueType type = IssueType::timeout;
    QString description;
    Severity severity = Severity::remote;

    bool operator==(const TracerouteIssue &) const = default;
};

} // namespace tesmar
