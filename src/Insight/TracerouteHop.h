#pragma once

#include <array>
#include <optional>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include "Utilities/EnumText.h"

namespace tesmar {

// One hop of a path trace: who answered at this distance, how fast, and the network segment it
// belongs to. (The diagnostics screen keeps a record of its own, NetworkDiagnosticsService::TracerouteHop.)
struct TracerouteHop {
    // The segment of the path a hop belongs to.
    enum class HopCategory { localGateway, localNetwork, ispInfrastructure, backbone, internet, unknown };

    QUuid id;
    int hopNumber = 0; // position on the path, from 1
    std::optional<QString> address;  // numeric address of whoever answered; absent when nothing did
    std::optional<QString> hostname; // reverse-lookup name of the address
    std::optional<double> latencyMs; // absent for a time-out
    bool isTimeout = false;
    std::optional<QString> asn;
    std::optional<QString> asnOrg;
    std::optional<QString> geoLocation;

    // The segment by these rules, the first that applies deciding:
    // 1. no address: unknown;
    // 2. an address beginning "192.168.", "10." or "172.16." to "172.31.": the local gateway at hop 1,
    //    the local network further on;
    // 3. a host name containing "dsl", "cable", "pop" or "gw": ISP infrastructure;
    // 4. a host name containing "backbone", "core" or "transit": the backbone;
    // 5. otherwise the internet beyond hop 3, ISP infrastructure up to it.
    // Host names are matched case-sensitively, as they stand.
    HopCategory category() const;

    // Whether `address` begins like a private IPv4 address (rule 2 above). Only the text's prefix
    // is looked at; the address is not parsed.
    static bool isPrivateAddress(const QString &address);

    bool operator==(const TracerouteHop &) const = default;

    // {"id", "hopNumber", "address", "hostname", "latencyMs", "isTimeout", "asn", "asnOrg",
    // "geoLocation"}; absent optionals are left out.
    QJsonObject toJson() const;
    static std::optional<TracerouteHop> fromJson(const QJsonObject &object);
};

template <> struct EnumCases<TracerouteHop::HopCategory> {
    static constexpr std::array values{TracerouteHop::HopCategory::localGateway,
        TracerouteHop::HopCategory::localNetwork, TracerouteHop::HopCategory::ispInfrastructure,
        TracerouteHop::HopCategory::backbone, TracerouteHop::HopCategory::internet,
        TracerouteHop::HopCategory::unknown};
};

// "Local Gateway", "Local Network", "ISP Infrastructure", "Internet Backbone", "Internet", "Unknown".
QString text(TracerouteHop::HopCategory category);

} // namespace tesmar
