#pragma once

#include "Platform/Nl80211.h"

namespace tesmar {

// What the last Wi-Fi reading said about this computer's link, so a screen can say plainly why it
// shows no readings.
enum class WiFiLinkState {
    unread,       // no reading has arrived yet
    unavailable,  // nl80211 could not be used (no cfg80211 in the kernel, a failed query)
    noInterface,  // no Wi-Fi client interface
    notConnected, // a Wi-Fi interface that is not associated with a network
    connected,    // associated with a network
};

inline WiFiLinkState wifiLinkStateOf(const Nl80211::LinkQuery &reading)
{
    if (reading.error)
        return WiFiLinkState::unavailable;
    if (!reading.link)
        return WiFiLinkState::noInterface;
    return reading.link->isAssociated() ? WiFiLinkState::connected : WiFiLinkState::notConnected;
}

} // namespace tesmar
