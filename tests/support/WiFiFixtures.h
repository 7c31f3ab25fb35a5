#pragma once

#include "Platform/WiFiLink.h"

namespace tesmar::test {

// A client joined to "Home" on channel 36 (5 GHz, 80 MHz) with every reading a good driver gives.
inline WiFiLink homeWiFiLink()
{
    WiFiLink link;
    link.interfaceName = QStringLiteral("wlan0");
    link.interfaceIndex = 3;
    link.ssid = QByteArray("Home");
    link.bssid = QStringLiteral("a0:b1:c2:d3:e4:f5");
    link.signalDbm = -60;
    link.noiseDbm = -95;
    link.txBitrateMbps = 866.7;
    link.frequencyMHz = 5180;
    link.channelWidthMHz = 80;
    link.security = WiFiSecurity::Mode::wpa2Personal;
    link.phyMode = WiFiLink::PhyMode::ac;
    return link;
}

} // namespace tesmar::test
