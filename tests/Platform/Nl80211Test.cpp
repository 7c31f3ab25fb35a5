#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <QDir>

#include "Platform/Nl80211.h"
#include "Platform/WiFiChannel.h"
#include "Platform/WiFiSecurity.h"
#include "Platform/WiFiSsid.h"

using namespace tesmar;
using Mode = WiFiSecurity::Mode;

namespace {

// nl80211 messages as the kernel sends them, built with libnl.
class Message {
public:
    explicit Message(quint8 command) : msg_(nlmsg_alloc(), nlmsg_free)
    {
        // The family id is whatever the kernel assigned; the parsers do not look at it.
        genlmsg_put(msg_.get(), NL_AUTO_PORT, NL_AUTO_SEQ, 0x1c, 0, 0, command, 0);
    }
    nl_msg *get() const { return msg_.get(); }
    const nlmsghdr *header() const { return nlmsg_hdr(msg_.get()); }

    Message &u32(int type, quint32 value)
    {
        nla_put_u32(get(), type, value);
        return *this;
    }
    Message &u16(int type, quint16 value)
    {
        nla_put_u16(get(), type, value);
        return *this;
    }
    Message &u8(int type, quint8 value)
    {
        nla_put_u8(get(), type, value);
        return *this;
    }
    Message &s8(int type, int value) { return u8(type, static_cast<quint8>(static_cast<qint8>(value))); }
    Message &bytes(int type, const QByteArray &value)
    {
        nla_put(get(), type, static_cast<int>(value.size()), value.constData());
        return *this;
    }
    Message &flag(int type)
    {
        nla_put_flag(get(), type);
        return *this;
    }
    Message &string(int type, const char *value)
    {
        nla_put_string(get(), type, value);
        return *this;
    }
    Message &open(int type)
    {
        nests_.push_back(nla_nest_start(get(), type));
        return *this;
    }
    Message &close()
    {
        nla_nest_end(get(), nests_.back());
        nests_.pop_back();
        return *this;
    }

private:
    std::unique_ptr<nl_msg, void (*)(nl_msg *)> msg_;
    std::vector<nlattr *> nests_;
};

const QByteArray apMac = QByteArray::fromHex("a0b1c2d3e4f5");

// Information elements.
QByteArray element(quint8 id, const QByteArray &body)
{
    QByteArray out;
    out.append(char(id));
    out.append(char(body.size()));
    out.append(body);
    return out;
}

QByteArray ssidElement(const QByteArray &name) { return element(0, name); }

QByteArray suiteList(const char *oui, std::initializer_list<quint8> types)
{
    QByteArray out;
    out.append(char(types.size()));
    out.append('\0');
    for (quint8 t : types) {
        out.append(QByteArray::fromHex(oui));
        out.append(char(t));
    }
    return out;
}

// RSN: version 1, group CCMP, pairwise CCMP, the given key management.
QByteArray rsnElement(std::initializer_list<quint8> akms)
{
    QByteArray body = QByteArray::fromHex("0100" "000fac04");
    body += suiteList("000fac", {4});
    body += suiteList("000fac", akms);
    body += QByteArray::fromHex("0000"); // RSN capabilities
    return element(48, body);
}

// WPA (vendor element of 00:50:f2, type 1): version 1, group TKIP, pairwise TKIP.
QByteArray wpaElement(std::initializer_list<quint8> akms)
{
    QByteArray body = QByteArray::fromHex("0050f201" "0100" "0050f202");
    body += suiteList("0050f2", {2});
    body += suiteList("0050f2", akms);
    return element(221, body);
}

struct BssFields {
    QByteArray elements;
    quint16 capability = 0x0401; // ESS, short slot
    std::optional<int> signalMbm = -6700;
    std::optional<quint32> frequency = 5180;
    std::optional<quint32> status;
    bool beaconOnly = false;
};

Message bssMessage(const BssFields &fields)
{
    Message m(NL80211_CMD_NEW_SCAN_RESULTS);
    m.u32(NL80211_ATTR_IFINDEX, 3).open(NL80211_ATTR_BSS).bytes(NL80211_BSS_BSSID, apMac);
    if (fields.frequency)
        m.u32(NL80211_BSS_FREQUENCY, *fields.frequency);
    m.u16(NL80211_BSS_CAPABILITY, fields.capability);
    if (fields.signalMbm)
        m.u32(NL80211_BSS_SIGNAL_MBM, static_cast<quint32>(*fields.signalMbm));
    m.bytes(fields.beaconOnly ? NL80211_BSS_BEACON_IES : NL80211_BSS_INFORMATION_ELEMENTS, fields.elements);
    if (fields.status)
        m.u32(NL80211_BSS_STATUS, *fields.status);
    m.close();
    return m;
}

} // namespace

TEST(WiFiChannels, FrequencyGivesChannelAndBand)
{
    struct Case {
        int mhz;
        std::optional<int> channel;
        WiFiChannel::Band band;
    };
    using B = WiFiChannel::Band;
    const Case cases[] = {
        {2412, 1, B::ghz2_4}, {2437, 6, B::ghz2_4}, {2462, 11, B::ghz2_4}, {2472, 13, B::ghz2_4},
        {2484, 14, B::ghz2_4}, {2477, std::nullopt, B::ghz2_4}, {2413, std::nullopt, B::ghz2_4},
        {4920, 184, B::ghz5}, {4980, 196, B::ghz5}, {5180, 36, B::ghz5}, {5320, 64, B::ghz5},
        {5500, 100, B::ghz5}, {5745, 149, B::ghz5}, {5825, 165, B::ghz5}, {5885, 177, B::ghz5},
        {5000, std::nullopt, B::ghz5}, {5182, std::nullopt, B::ghz5},
        {5935, 2, B::ghz6}, {5955, 1, B::ghz6}, {5975, 5, B::ghz6}, {6415, 93, B::ghz6}, {7115, 233, B::ghz6},
        {2300, std::nullopt, B::unknown}, {58320, std::nullopt, B::unknown}, {0, std::nullopt, B::unknown},
        {-5, std::nullopt, B::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mhz);
        EXPECT_EQ(WiFiChannel::number(c.mhz), c.channel);
        EXPECT_EQ(WiFiChannel::band(c.mhz), c.band);
    }
    EXPECT_EQ(text(B::ghz2_4), QStringLiteral("2.4 GHz"));
    EXPECT_EQ(text(B::ghz5), QStringLiteral("5 GHz"));
    EXPECT_EQ(text(B::ghz6), QStringLiteral("6 GHz"));
    EXPECT_EQ(text(B::unknown), QStringLiteral("Unknown"));
    EXPECT_EQ(WiFiChannel::band(std::nullopt), B::unknown);
}

TEST(Nl80211Parsing, ChannelWidthCodes)
{
    const std::pair<quint32, std::optional<int>> cases[] = {
        {NL80211_CHAN_WIDTH_20_NOHT, 20}, {NL80211_CHAN_WIDTH_20, 20}, {NL80211_CHAN_WIDTH_40, 40},
        {NL80211_CHAN_WIDTH_80, 80}, {NL80211_CHAN_WIDTH_80P80, 160}, {NL80211_CHAN_WIDTH_160, 160},
        {NL80211_CHAN_WIDTH_5, 5}, {NL80211_CHAN_WIDTH_10, 10}, {NL80211_CHAN_WIDTH_320, 320},
        {NL80211_CHAN_WIDTH_1, 1}, {NL80211_CHAN_WIDTH_16, 16}, {200, std::nullopt},
    };
    for (const auto &[code, mhz] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Nl80211::channelWidthMHz(code), mhz);
    }
}

TEST(Nl80211Parsing, InterfaceCarriesNameRawSsidFrequencyAndWidth)
{
    const QByteArray ssid("caf\xe9\x00net", 8); // Latin-1, with a NUL: not UTF-8
    Message m(NL80211_CMD_NEW_INTERFACE);
    m.u32(NL80211_ATTR_IFINDEX, 4)
        .string(NL80211_ATTR_IFNAME, "wlp2s0")
        .u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION)
        .bytes(NL80211_ATTR_SSID, ssid)
        .u32(NL80211_ATTR_WIPHY_FREQ, 5500)
        .u32(NL80211_ATTR_CHANNEL_WIDTH, NL80211_CHAN_WIDTH_80);
    const auto interface = Nl80211::parseInterface(m.header());
    ASSERT_TRUE(interface);
    EXPECT_EQ(interface->index, 4);
    EXPECT_EQ(interface->name, QStringLiteral("wlp2s0"));
    EXPECT_EQ(interface->type, quint32(NL80211_IFTYPE_STATION));
    EXPECT_EQ(interface->ssid, ssid);
    EXPECT_EQ(interface->frequencyMHz, 5500);
    EXPECT_EQ(interface->channelWidthCode, quint32(NL80211_CHAN_WIDTH_80));

    // Not associated: no network name, no frequency.
    Message idle(NL80211_CMD_NEW_INTERFACE);
    idle.u32(NL80211_ATTR_IFINDEX, 5).string(NL80211_ATTR_IFNAME, "wlan1").u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION);
    const auto unassociated = Nl80211::parseInterface(idle.header());
    ASSERT_TRUE(unassociated);
    EXPECT_FALSE(unassociated->ssid);
    EXPECT_FALSE(unassociated->frequencyMHz);
    EXPECT_FALSE(unassociated->channelWidthCode);

    // Without an interface index it is no interface.
    Message nameless(NL80211_CMD_NEW_INTERFACE);
    nameless.string(NL80211_ATTR_IFNAME, "wlan2");
    EXPECT_FALSE(Nl80211::parseInterface(nameless.header()));
}

TEST(Nl80211Parsing, StationGivesSignalAndBitRates)
{
    Message m(NL80211_CMD_NEW_STATION);
    m.u32(NL80211_ATTR_IFINDEX, 4)
        .bytes(NL80211_ATTR_MAC, apMac)
        .open(NL80211_ATTR_STA_INFO)
        .s8(NL80211_STA_INFO_SIGNAL, -52)
        .s8(NL80211_STA_INFO_SIGNAL_AVG, -55)
        .open(NL80211_STA_INFO_TX_BITRATE)
        .u16(NL80211_RATE_INFO_BITRATE, 8667)
        .u32(NL80211_RATE_INFO_BITRATE32, 8667)
        .u8(NL80211_RATE_INFO_VHT_MCS, 9)
        .close()
        .open(NL80211_STA_INFO_RX_BITRATE)
        .u32(NL80211_RATE_INFO_BITRATE32, 1441)
        .u8(NL80211_RATE_INFO_MCS, 15)
        .close()
        .close();
    const auto station = Nl80211::parseStation(m.header());
    ASSERT_TRUE(station);
    EXPECT_EQ(station->mac, QStringLiteral("a0:b1:c2:d3:e4:f5"));
    EXPECT_EQ(station->signalDbm, -52);
    EXPECT_EQ(station->signalAverageDbm, -55);
    ASSERT_TRUE(station->txRate);
    EXPECT_DOUBLE_EQ(station->txRate->bitrateMbps.value_or(0), 866.7);
    EXPECT_TRUE(station->txRate->vht);
    EXPECT_FALSE(station->txRate->he);
    ASSERT_TRUE(station->rxRate);
    EXPECT_DOUBLE_EQ(station->rxRate->bitrateMbps.value_or(0), 144.1);
    EXPECT_TRUE(station->rxRate->ht);
}

TEST(Nl80211Parsing, StationValuesTheDriverDoesNotGiveStayAbsent)
{
    // A driver that reports no signal, a 16-bit-only rate, and a zero rate; a signal attribute of
    // the wrong size is ignored rather than read past its end.
    Message m(NL80211_CMD_NEW_STATION);
    m.bytes(NL80211_ATTR_MAC, apMac)
        .open(NL80211_ATTR_STA_INFO)
        .bytes(NL80211_STA_INFO_SIGNAL_AVG, QByteArray())
        .open(NL80211_STA_INFO_TX_BITRATE)
        .u16(NL80211_RATE_INFO_BITRATE, 540)
        .close()
        .open(NL80211_STA_INFO_RX_BITRATE)
        .u16(NL80211_RATE_INFO_BITRATE, 0)
        .close()
        .close();
    const auto station = Nl80211::parseStation(m.header());
    ASSERT_TRUE(station);
    EXPECT_FALSE(station->signalDbm);
    EXPECT_FALSE(station->signalAverageDbm);
    EXPECT_DOUBLE_EQ(station->txRate->bitrateMbps.value_or(0), 54.0);
    EXPECT_FALSE(station->txRate->ht || station->txRate->vht || station->txRate->he || station->txRate->eht);
    ASSERT_TRUE(station->rxRate);
    EXPECT_FALSE(station->rxRate->bitrateMbps);

    // A message without station information is not a station.
    Message bare(NL80211_CMD_NEW_STATION);
    bare.bytes(NL80211_ATTR_MAC, apMac);
    EXPECT_FALSE(Nl80211::parseStation(bare.header()));
}

TEST(Nl80211Parsing, SurveyGivesNoisePerChannel)
{
    Message inUse(NL80211_CMD_NEW_SURVEY_RESULTS);
    inUse.u32(NL80211_ATTR_IFINDEX, 4)
        .open(NL80211_ATTR_SURVEY_INFO)
        .u32(NL80211_SURVEY_INFO_FREQUENCY, 5180)
        .s8(NL80211_SURVEY_INFO_NOISE, -95)
        .flag(NL80211_SURVEY_INFO_IN_USE)
        .close();
    EXPECT_EQ(Nl80211::parseSurvey(inUse.header()), (Nl80211::SurveyEntry{5180, -95, true}));

    Message quiet(NL80211_CMD_NEW_SURVEY_RESULTS);
    quiet.open(NL80211_ATTR_SURVEY_INFO).u32(NL80211_SURVEY_INFO_FREQUENCY, 2412).close();
    EXPECT_EQ(Nl80211::parseSurvey(quiet.header()), (Nl80211::SurveyEntry{2412, std::nullopt, false}));
}

TEST(Nl80211Parsing, MessagesThatAreNotGenericNetlinkAreRejected)
{
    Message m(NL80211_CMD_NEW_STATION);
    m.bytes(NL80211_ATTR_MAC, apMac).open(NL80211_ATTR_STA_INFO).s8(NL80211_STA_INFO_SIGNAL, -40).close();
    // A header that claims less than the generic netlink header.
    QByteArray copy(reinterpret_cast<const char *>(m.header()), static_cast<qsizetype>(m.header()->nlmsg_len));
    auto *header = reinterpret_cast<nlmsghdr *>(copy.data());
    header->nlmsg_len = NLMSG_HDRLEN + 2;
    EXPECT_FALSE(Nl80211::parseStation(header));
    EXPECT_FALSE(Nl80211::parseStation(nullptr));
}

TEST(Nl80211Parsing, ScanEntryGivesBssidSignalFrequencyNameAndState)
{
    BssFields fields;
    fields.elements = ssidElement("Home") + rsnElement({2});
    fields.status = NL80211_BSS_STATUS_ASSOCIATED;
    const auto entry = Nl80211::parseScanEntry(bssMessage(fields).header());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->bssid, QStringLiteral("a0:b1:c2:d3:e4:f5"));
    EXPECT_EQ(entry->ssid, QByteArray("Home"));
    EXPECT_EQ(entry->signalDbm, -67);
    EXPECT_EQ(entry->frequencyMHz, 5180);
    EXPECT_TRUE(entry->associated);
    EXPECT_EQ(WiFiSecurity::mode(entry->security), Mode::wpa2Personal);

    BssFields other;
    other.elements = ssidElement("Cafe");
    other.signalMbm = -7050; // rounds to -71 (half away from zero)
    other.status = NL80211_BSS_STATUS_AUTHENTICATED;
    const auto seen = Nl80211::parseScanEntry(bssMessage(other).header());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->signalDbm, -71);
    EXPECT_FALSE(seen->associated);

    // Hidden networks send an empty name or one of NUL bytes; a driver without dBm gives none.
    for (const QByteArray &hidden : {QByteArray(), QByteArray(7, '\0')}) {
        BssFields h;
        h.elements = ssidElement(hidden) + rsnElement({2});
        h.signalMbm.reset();
        h.frequency.reset();
        const auto e = Nl80211::parseScanEntry(bssMessage(h).header());
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->ssid);
        EXPECT_FALSE(e->signalDbm);
        EXPECT_FALSE(e->frequencyMHz);
    }

    // Only beacon elements (no probe response yet): they are read.
    BssFields beacon;
    beacon.elements = ssidElement("Beacon") + rsnElement({8});
    beacon.beaconOnly = true;
    const auto b = Nl80211::parseScanEntry(bssMessage(beacon).header());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ssid, QByteArray("Beacon"));
    EXPECT_EQ(WiFiSecurity::mode(b->security), Mode::wpa3Personal);
}

TEST(Nl80211Parsing, SecurityFromTheRsnAndWpaElements)
{
    constexpr quint16 privacy = 0x0411;
    struct Case {
        const char *name;
        QByteArray elements;
        quint16 capability;
        Mode mode;
        std::vector<Mode> supported;
    };
    const Case cases[] = {
        {"open", ssidElement("a"), 0x0401, Mode::none, {Mode::none}},
        {"WEP by the privacy bit", ssidElement("a"), privacy, Mode::wep, {Mode::wep}},
        {"WPA", wpaElement({2}), privacy, Mode::wpaPersonal, {Mode::wpaPersonal}},
        {"WPA enterprise", wpaElement({1}), privacy, Mode::wpaEnterprise, {Mode::wpaEnterprise}},
        {"WPA2", rsnElement({2}), privacy, Mode::wpa2Personal, {Mode::wpa2Personal}},
        {"WPA2 with FT and SHA-256 PSK", rsnElement({4, 6}), privacy, Mode::wpa2Personal, {Mode::wpa2Personal}},
        {"WPA/WPA2 mixed", rsnElement({2}) + wpaElement({2}), privacy, Mode::wpaPersonalMixed,
            {Mode::wpa2Personal, Mode::wpaPersonal}},
        {"WPA2 enterprise", rsnElement({1}), privacy, Mode::wpa2Enterprise, {Mode::wpa2Enterprise}},
        {"WPA/WPA2 enterprise mixed", wpaElement({1}) + rsnElement({1}), privacy, Mode::wpaEnterpriseMixed,
            {Mode::wpa2Enterprise, Mode::wpaEnterprise}},
        {"WPA3 (SAE)", rsnElement({8}), privacy, Mode::wpa3Personal, {Mode::wpa3Personal}},
        {"WPA3 (SAE-EXT)", rsnElement({24}), privacy, Mode::wpa3Personal, {Mode::wpa3Personal}},
        {"WPA2/WPA3 transition", rsnElement({2, 8}), privacy, Mode::wpa3Transition,
            {Mode::wpa3Personal, Mode::wpa2Personal}},
        {"WPA3 enterprise 192-bit", rsnElement({12}), privacy, Mode::wpa3Enterprise, {Mode::wpa3Enterprise}},
        {"Enhanced Open", rsnElement({18}), privacy, Mode::unknown, {}},
    };
    const std::vector<Mode> asked{Mode::wpa3Personal, Mode::wpa3Enterprise, Mode::wpa2Personal,
        Mode::wpa2Enterprise, Mode::wpaPersonal, Mode::wpaEnterprise, Mode::wep, Mode::none};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BssFields fields;
        fields.elements = ssidElement("net") + c.elements;
        fields.capability = c.capability;
        const auto entry = Nl80211::parseScanEntry(bssMessage(fields).header());
        ASSERT_TRUE(entry);
        EXPECT_EQ(WiFiSecurity::mode(entry->security), c.mode);
        for (Mode m : asked) {
            const bool expected = std::find(c.supported.begin(), c.supported.end(), m) != c.supported.end();
            EXPECT_EQ(WiFiSecurity::supports(entry->security, m), expected) << int(m);
        }
    }
}

TEST(Nl80211Parsing, ShortAndBrokenElements)
{
    struct Case {
        const char *name;
        QByteArray elements;
        Mode mode;
    };
    const Case cases[] = {
        // The standard lets the element end after any field; missing key management means 802.1X.
        {"RSN of version only", element(48, QByteArray::fromHex("0100")), Mode::wpa2Enterprise},
        {"RSN without AKM list", element(48, QByteArray::fromHex("0100000fac04" "0100000fac04")), Mode::wpa2Enterprise},
        {"RSN cut inside the pairwise list", element(48, QByteArray::fromHex("0100000fac04" "0200000fac04")),
            Mode::unknown},
        {"AKM list longer than the element", element(48, QByteArray::fromHex("0100000fac04" "0100000fac04" "0300000fac02")),
            Mode::wpa2Personal},
        {"element running past the end", QByteArray::fromHex("30ff0100"), Mode::wep},
        {"a lone byte", QByteArray::fromHex("30"), Mode::wep},
        {"vendor element of another OUI", element(221, QByteArray::fromHex("0017f201" "0100")), Mode::wep},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WiFiSecurity::mode(WiFiSecurity::fromInformationElements(c.elements, true)), c.mode);
    }
}

TEST(Nl80211Parsing, SecurityFromNetworkManagerFlags)
{
    struct Case {
        quint32 flags, wpa, rsn;
        Mode mode;
    };
    const Case cases[] = {
        {0, 0, 0, Mode::none},
        {1, 0, 0, Mode::wep},
        {1, 0x144, 0, Mode::wpaPersonal},
        {1, 0, 0x188, Mode::wpa2Personal},
        {1, 0x144, 0x188, Mode::wpaPersonalMixed},
        {1, 0, 0x488, Mode::wpa3Personal},
        {1, 0, 0x588, Mode::wpa3Transition},
        {1, 0, 0x288, Mode::wpa2Enterprise},
        {1, 0, 0x2088, Mode::wpa3Enterprise},
        {1, 0, 0x888, Mode::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rsn);
        EXPECT_EQ(WiFiSecurity::mode(WiFiSecurity::fromNetworkManagerFlags(c.flags, c.wpa, c.rsn)), c.mode);
    }
}

TEST(Nl80211Parsing, PhyModeFromTheRate)
{
    using P = WiFiLink::PhyMode;
    using B = WiFiChannel::Band;
    struct Case {
        Nl80211::RateInfo rate;
        B band;
        std::optional<P> mode;
    };
    const Case cases[] = {
        {{2882.4, false, false, false, true}, B::ghz6, P::be},
        {{1201.0, false, false, true, false}, B::ghz5, P::ax},
        {{866.7, false, true, false, false}, B::ghz5, P::ac},
        {{144.4, true, false, false, false}, B::ghz2_4, P::n},
        {{54.0, false, false, false, false}, B::ghz5, P::a},
        {{54.0, false, false, false, false}, B::ghz2_4, P::g},
        {{11.0, false, false, false, false}, B::ghz2_4, P::b},
        {{5.5, false, false, false, false}, B::ghz2_4, P::b},
        {{6.0, false, false, false, false}, B::ghz2_4, P::g},
        {{std::nullopt, false, false, false, false}, B::ghz5, std::nullopt},
        {{54.0, false, false, false, false}, B::unknown, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Nl80211::phyMode(c.rate, c.band), c.mode);
}

TEST(Nl80211Parsing, LinkReadingFromTheFourDumps)
{
    Nl80211::Interface interface{3, QStringLiteral("wlan0"), NL80211_IFTYPE_STATION, QByteArray("Home"), 5180,
        NL80211_CHAN_WIDTH_80};
    Nl80211::Station station;
    station.mac = QStringLiteral("a0:b1:c2:d3:e4:f5");
    station.signalDbm = -58;
    station.txRate = Nl80211::RateInfo{1200.9, false, false, true, false};
    const std::vector<Nl80211::SurveyEntry> survey{{5200, -97, false}, {5180, -92, true}};
    WiFiScanEntry current;
    current.bssid = station.mac;
    current.ssid = QByteArray("Home");
    current.associated = true;
    current.security = WiFiSecurity::fromInformationElements(rsnElement({2, 8}), true);
    WiFiScanEntry neighbour;
    neighbour.bssid = QStringLiteral("00:11:22:33:44:55");

    const WiFiLink link = Nl80211::link(interface, {station}, survey, {neighbour, current});
    EXPECT_EQ(link.interfaceName, QStringLiteral("wlan0"));
    EXPECT_EQ(link.ssid, QByteArray("Home"));
    EXPECT_EQ(link.bssid, QStringLiteral("a0:b1:c2:d3:e4:f5"));
    EXPECT_EQ(link.signalDbm, -58);
    EXPECT_EQ(link.noiseDbm, -92);
    EXPECT_DOUBLE_EQ(link.txBitrateMbps.value_or(0), 1200.9);
    EXPECT_EQ(link.channel(), 36);
    EXPECT_EQ(link.band(), WiFiChannel::Band::ghz5);
    EXPECT_EQ(link.channelWidthMHz, 80);
    EXPECT_EQ(link.security, Mode::wpa3Transition);
    EXPECT_EQ(link.phyMode, WiFiLink::PhyMode::ax);

    // No survey entry in use: the one of the link's frequency; none for it: unknown noise.
    EXPECT_EQ(Nl80211::link(interface, {station}, {{5180, -90, false}}, {current}).noiseDbm, -90);
    EXPECT_FALSE(Nl80211::link(interface, {station}, {{5200, -90, false}}, {current}).noiseDbm);
    // No scan entry for the access point: its security is unknown, not guessed.
    EXPECT_FALSE(Nl80211::link(interface, {station}, survey, {}).security);
}

TEST(Nl80211Parsing, AnUnassociatedInterfaceReportsNoLinkValues)
{
    Nl80211::Interface interface{3, QStringLiteral("wlan0"), NL80211_IFTYPE_STATION, std::nullopt, std::nullopt,
        std::nullopt};
    const WiFiLink link = Nl80211::link(interface, {}, {{2412, -95, false}}, {});
    EXPECT_EQ(link.interfaceName, QStringLiteral("wlan0"));
    EXPECT_FALSE(link.isAssociated());
    EXPECT_FALSE(link.signalDbm);
    EXPECT_FALSE(link.noiseDbm);
    EXPECT_FALSE(link.channel());
    EXPECT_FALSE(link.security);
}

TEST(WiFiSsids, NamesAreDecodedLosslesslyWhereTheyCanBeAndNeverBreakAText)
{
    const QChar replacement(QChar::ReplacementCharacter);
    EXPECT_EQ(WiFiSsid::displayText("Caf\xc3\xa9 \xf0\x9f\x93\xb6"), QStringLiteral("Café 📶"));
    EXPECT_EQ(WiFiSsid::displayText(QByteArray("caf\xe9", 4)), QStringLiteral("caf") + replacement);
    EXPECT_EQ(WiFiSsid::displayText(QByteArray("a\0b\nc", 5)),
        QStringLiteral("a") + replacement + QStringLiteral("b") + replacement + QStringLiteral("c"));
    EXPECT_EQ(WiFiSsid::displayText("<b>&amp;</b>"), QStringLiteral("<b>&amp;</b>")) << "text stays text";
    EXPECT_TRUE(WiFiSsid::isHidden(QByteArray()));
    EXPECT_TRUE(WiFiSsid::isHidden(QByteArray(4, '\0')));
    EXPECT_FALSE(WiFiSsid::isHidden("x"));
}

TEST(Nl80211Queries, WithoutWiFiHardwareThereIsNoLinkAndNoScan)
{
    // This machine has no Wi-Fi interface (the kernel may not even offer nl80211). The queries
    // only read; neither may find an interface or trigger anything.
    if (!QDir(QStringLiteral("/sys/class/net")).entryList({QStringLiteral("wl*")}, QDir::Dirs | QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has a Wi-Fi interface";
    const auto link = Nl80211::readLink();
    EXPECT_FALSE(link.link);
    const auto scan = Nl80211::scan(std::nullopt, false);
    EXPECT_FALSE(scan.interfaceName);
    EXPECT_TRUE(scan.entries.empty());
    EXPECT_TRUE(scan.error);
}
