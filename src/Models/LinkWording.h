#pragma once

#include <QString>

#include "Models/ConnectionType.h"
#include "Models/EventType.h"
#include "Models/LikelyCause.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"

namespace tesmar {

// The words for the local link in everything shown live (a notification's title and body, the
// popover, the status card, a likely cause and its advice): Wi-Fi on a Wi-Fi link; the router and
// the cable on a wired one; the router and the network on any other link, or before one is known.
// Stored texts are not touched: an event keeps its stored type, details and cause, so histories,
// exports and filters read as they were written. Only the texts that speak of the link differ;
// every other text is the stored one.
class LinkWording {
public:
    using Link = ConnectionType;

    LinkWording() = delete;

    // "Wi-Fi Drop" on Wi-Fi, "Local Network Drop" on any other link.
    static QString eventTitle(EventType type, Link link);
    // The event's details; the loss of the link to the router told in the link's words.
    static QString eventDetails(const NetworkEvent &event, Link link);

    // The likely cause, its explanation and its advice. The Wi-Fi link cause is the local network
    // on any other link: on a wired one its advice is the cable and the router.
    static QString causeText(LikelyCause cause, Link link);
    static QString causeDescription(LikelyCause cause, Link link);
    static QString causeSuggestion(LikelyCause cause, Link link);

    // The sample's state in a few words: "Wi-Fi disconnected" or "Router unreachable" when the
    // local network does not answer, else as the sample says ("No internet", "DNS failure", ...).
    static QString statusDescription(const NetworkMetric &metric, Link link);
    // The status card's sentence when the router does not answer.
    static QString routerUnreachable(Link link);
};

} // namespace tesmar
