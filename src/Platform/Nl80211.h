#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "Platform/WiFiLink.h"
#include "Platform/WiFiScanEntry.h"

struct nlmsghdr;

namespace tesmar {

// Wi-Fi state from the kernel's nl80211 interface (generic netlink, through libnl-genl-3):
// interfaces (name, network name, frequency, channel width), the station of the access point
// (signal, bit rates and their standard), the channel survey (noise) and the scan results
// (access points with their security elements).
//
// The parsers are pure: they read one nl80211 message as the kernel sends it, so tests build
// messages with libnl and check what comes out. The queries are blocking and belong on worker
// threads; they only read, except `scan` with `trigger`, which asks the driver for a fresh scan
// (the kernel allows that to privileged processes only).
class Nl80211 {
public:
    struct Interface {
        int index = 0;
        QString name;
        std::optional<quint32> type;            // NL80211_IFTYPE_*
        std::optional<QByteArray> ssid;         // present while associated
        std::optional<int> frequencyMHz;
        std::optional<quint32> channelWidthCode; // NL80211_CHAN_WIDTH_*
        bool operator==(const Interface &) const = default;
    };

    struct RateInfo {
        std::optional<double> bitrateMbps;
        bool ht = false;  // 802.11n MCS
        bool vht = false; // 802.11ac
        bool he = false;  // 802.11ax
        bool eht = false; // 802.11be
        bool operator==(const RateInfo &) const = default;
    };

    struct Station {
        std::optional<QString> mac; // for a client interface: the access point
        std::optional<int> signalDbm;
        std::optional<int> signalAverageDbm;
        std::optional<RateInfo> txRate;
        std::optional<RateInfo> rxRate;
        bool operator==(const Station &) const = default;
    };

    struct SurveyEntry {
        std::optional<int> frequencyMHz;
        std::optional<int> noiseDbm;
        bool inUse = false;
        bool operator==(const SurveyEntry &) const = default;
    };

    // Parsers of one message (NL80211_CMD_NEW_INTERFACE, _NEW_STATION, _NEW_SURVEY_RESULTS,
    // _NEW_SCAN_RESULTS). Absent when the message is not a readable generic netlink message or
    // lacks the attribute that makes it one of these. Attributes of the wrong size are ignored.
    static std::optional<Interface> parseInterface(const nlmsghdr *message);
    static std::optional<Station> parseStation(const nlmsghdr *message);
    static std::optional<SurveyEntry> parseSurvey(const nlmsghdr *message);
    static std::optional<WiFiScanEntry> parseScanEntry(const nlmsghdr *message);

    // The MHz of an NL80211_CHAN_WIDTH_* code (20 MHz without HT is 20; 80+80 counts 160);
    // absent for a code this build does not know.
    static std::optional<int> channelWidthMHz(quint32 code);

    // The radio standard of a link's bit rate: EHT, HE, VHT or HT by the MCS the rate carries;
    // otherwise a legacy rate: 802.11a on 5 and 6 GHz, 802.11b for the DSSS/CCK rates (1, 2,
    // 5.5, 11 Mbps) on 2.4 GHz and 802.11g for the others. Absent when nothing tells.
    static std::optional<WiFiLink::PhyMode> phyMode(const RateInfo &rate, WiFiChannel::Band band);

    // One link reading from an interface and the dumps of its stations, survey and scan results.
    static WiFiLink link(const Interface &interface, const std::vector<Station> &stations,
        const std::vector<SurveyEntry> &survey, const std::vector<WiFiScanEntry> &scan);

    // "aa:bb:cc:dd:ee:ff" of six bytes; absent for any other length.
    static std::optional<QString> macText(QByteArrayView bytes);

    // Blocking queries (worker threads only).
    struct LinkQuery {
        std::optional<WiFiLink> link;   // absent: no Wi-Fi client interface
        std::optional<QString> error;   // nl80211 could not be used at all
    };
    // Reads the Wi-Fi client interface: `interfaceName` when given, else the interface of the
    // default route when it is a Wi-Fi client, else the first associated one, else the first.
    static LinkQuery readLink(const std::optional<QString> &interfaceName = std::nullopt);

    struct ScanQuery {
        std::optional<QString> interfaceName; // the interface scanned; absent: none found
        std::vector<WiFiScanEntry> entries;
        bool fresh = false;                   // a scan was run for this answer
        std::optional<QString> error;         // why there is no answer, or why it is not fresh
    };
    // The scan results of the interface (chosen as by readLink). With `trigger`, first asks for a
    // fresh scan and waits up to `timeoutMs` for it to end; when the kernel refuses (no
    // privilege, a scan already running elsewhere is waited for) the cached results come back.
    static ScanQuery scan(const std::optional<QString> &interfaceName, bool trigger, int timeoutMs = 15000);
};

} // namespace tesmar
