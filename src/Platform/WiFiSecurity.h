#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QByteArrayView>
#include <QtGlobal>

#include "Utilities/EnumText.h"

namespace tesmar {

// What a Wi-Fi network offers for security, as its beacons and probe responses announce it: the
// privacy bit of the capability field, the RSN element (WPA2/WPA3) and the WPA vendor element
// (WPA), each with its key-management (AKM) suites. NetworkManager's access-point flags say the
// same in another form.
class WiFiSecurity {
public:
    // Key-management suites in the form they are sent: OUI in the upper 24 bits, type in the low 8.
    static constexpr quint32 rsnOui = 0x000FAC;  // IEEE 802.11 (RSN element)
    static constexpr quint32 wpaOui = 0x0050F2;  // Microsoft (WPA vendor element)
    static constexpr quint32 suite(quint32 oui, quint32 type) { return (oui << 8) | type; }

    struct Elements {
        bool privacy = false;
        std::optional<std::vector<quint32>> rsnAkms; // present when the RSN element is
        std::optional<std::vector<quint32>> wpaAkms; // present when the WPA element is
        bool operator==(const Elements &) const = default;
    };

    // The security mode of a network, numbered as the platform Wi-Fi layers number them.
    enum class Mode {
        none = 0,
        wep = 1,
        wpaPersonal = 2,
        wpaPersonalMixed = 3,
        wpa2Personal = 4,
        personal = 5,
        dynamicWEP = 6,
        wpaEnterprise = 7,
        wpaEnterpriseMixed = 8,
        wpa2Enterprise = 9,
        enterprise = 10,
        wpa3Personal = 11,
        wpa3Enterprise = 12,
        wpa3Transition = 13,
        unknown = 14,
    };

    // The mode a network runs in:
    //  - no RSN and no WPA element: WEP when the privacy bit is set, else open;
    //  - RSN with SAE and PSK: WPA3 transition; SAE only: WPA3 Personal; Suite B / SHA-384 802.1X:
    //    WPA3 Enterprise; PSK: WPA2 Personal (WPA Personal Mixed with a WPA element too); 802.1X:
    //    WPA2 Enterprise (WPA Enterprise Mixed with a WPA element too);
    //  - WPA element only: WPA Personal (PSK) or WPA Enterprise (802.1X);
    //  - anything else (Enhanced Open, unknown suites): unknown.
    static Mode mode(const Elements &elements);

    // Whether a network accepts clients of a mode: WPA3 Personal (SAE), WPA3 Enterprise, WPA2
    // Personal/Enterprise (RSN PSK/802.1X), WPA Personal/Enterprise (WPA element PSK/802.1X), WEP
    // (privacy without RSN or WPA) and open (none of these). Other modes are never supported.
    static bool supports(const Elements &elements, Mode mode);

    // From a run of information elements (ID, length, body). The SSID and other elements are
    // skipped; a truncated element ends the run. An RSN or WPA element that ends before its
    // key-management list means 802.1X, as the standard says; one cut inside a field offers no
    // known suite; a suite list cut short keeps the suites that fit.
    static Elements fromInformationElements(QByteArrayView elements, bool privacy);

    // From NetworkManager's access-point properties Flags, WpaFlags and RsnFlags.
    static Elements fromNetworkManagerFlags(quint32 flags, quint32 wpaFlags, quint32 rsnFlags);

    // The privacy bit of an 802.11 capability field.
    static constexpr quint16 privacyCapability = 0x0010;
};

} // namespace tesmar
