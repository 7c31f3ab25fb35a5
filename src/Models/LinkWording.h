#pragma once

#include <QString>

#include "Models/ConnectionType.h"
#include "Models/EventType.h"
#include "Models/LikelyCause.h"
#include "Models/NetworkEvent.h"
#include "Models/NetworkMetric.h"

namespace tesmar {

// The words for the local link: Wi-Fi on a Wi-Fi link; the router and the cable on a wired one;
// the router and the network on any other link, or where the link is not known.
//
// What is shown live (the popover's status, the status card) speaks of the link in use. An event
// is told in the words of the link it happened on (EventLinks): its notification, its rows, its
// details panel, the desktop actions' list, the Markdown export and the saved reports. Stored
// texts are not touched: an event keeps its stored type and cause, so filters, CSV and JSON read
// as they were written; only the texts that speak of the link differ, every other text is the
// stored one.
class LinkWording {
public:
    using Link = ConnectionType;

    LinkWording() = delete;

    // Whether any of the event's words depend on its link: a drop of the link to the router, or a
    // cause in that link.
    static bool speaksOfLink(const NetworkEvent &event);

    // "Wi-Fi Drop" on Wi-Fi, "Local Network Drop" on any other link.
    static QString eventTitle(EventType type, Link link);
    // The type's symbol: a slashed Wi-Fi for a Wi-Fi drop, a cut link for a local network drop.
    static QString eventIcon(EventType type, Link link);
    // What a drop of the link to the router is written down as when it is detected:
    // "Wi-Fi connection to router lost", "Wired connection to router lost" or "Connection to
    // router lost".
    static QString routerLostDetails(Link link);
    // The event's details as shown: "Wi-Fi connection to router lost", which drops stored before
    // their details followed the link carry on any link, in the words of the event's link; any
    // other text as stored.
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
