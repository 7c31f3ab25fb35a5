#pragma once

#include <optional>

#include <QString>

#include "Platform/RouteLookup.h"
#include "Services/ProbeError.h"

namespace tesmar {

// The outcome of one TCP reachability probe.
struct PingResult {
    bool success = false;
    std::optional<double> latencyMs; // time to the handshake or to the refusal, steady clock
    std::optional<ProbeError> error; // absent on success and on a time-out
    std::optional<QString> address;  // the numeric address that answered; absent unless one did
    // How the connection to that address went (its addresses, ports, protocol and mark), as routing
    // saw its packets; absent unless an address answered.
    std::optional<RouteLookup::Flow> flow;
    // Watched probes (TcpConnector::Watching): the kernel's route for that connection as it was
    // made, absent unless an address answered; and the host whose ICMP error met the probe's
    // packets, whatever the outcome.
    std::optional<RouteLookup::Route> route;
    std::optional<QString> icmpErrorFrom;

    bool operator==(const PingResult &) const = default;
};

} // namespace tesmar
