#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QString>

#include "Models/ConnectionType.h"
#include "Models/NetworkEvent.h"

namespace tesmar {

class DatabaseService;

// The link a stored event happened on, for the events this run did not see happen (this run knows
// the link of its own events: the one the path monitor saw in use when it detected them).
//
// The samples stored around the event tell it: the interface that the newest sample taken at the
// event's start, or in the `lookBackSeconds` before it, went over (a sample taken while there was
// no route names none: a pulled cable takes the route with it), as the kind of link this machine
// knows that interface as. The link stays unknown, and the event's words neutral, when no such
// sample names an interface, when the interface is gone, and when it is no Wi-Fi, wired or
// cellular link. Only events whose words depend on their link (LinkWording::speaksOfLink) are
// looked up.
class StoredEventLinks {
public:
    using InterfaceLink = std::function<ConnectionType(const QString &interfaceName)>;

    // Two of the longest interval between checks: the sample before a route was lost lies in it.
    static constexpr double lookBackSeconds = 120.0;

    // The kind of link an interface of this machine is, from /sys/class/net, as the path monitor
    // tells the link in use: Wi-Fi, cellular, wired (Ethernet) or unknown.
    static ConnectionType systemLink(const QString &interfaceName);

    // The interface a stored event's samples went over; nothing for an event whose words do not
    // depend on its link.
    static std::optional<QString> interfaceOf(DatabaseService &store, const NetworkEvent &event);

    explicit StoredEventLinks(InterfaceLink interfaceLink = systemLink);

    ConnectionType of(DatabaseService &store, const NetworkEvent &event) { return ofInterface(interfaceOf(store, event)); }
    // The link of an interface (unknown for none); each name is asked about once.
    ConnectionType ofInterface(const std::optional<QString> &interfaceName);

private:
    InterfaceLink interfaceLink_;
    std::map<QString, ConnectionType> known_;
};

} // namespace tesmar
