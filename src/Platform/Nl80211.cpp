#include "Platform/Nl80211.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "Platform/NetworkInterfaces.h"
#include "Platform/WiFiSsid.h"

namespace tesmar {

namespace {

// Typed reads that check the attribute's size first: without a policy libnl does not.
std::optional<quint32> u32(nlattr *a)
{
    if (!a || nla_len(a) < int(sizeof(quint32)))
        return std::nullopt;
    return nla_get_u32(a);
}

std::optional<quint16> u16(nlattr *a)
{
    if (!a || nla_len(a) < int(sizeof(quint16)))
        return std::nullopt;
    return nla_get_u16(a);
}

std::optional<quint8> u8(nlattr *a)
{
    if (!a || nla_len(a) < int(sizeof(quint8)))
        return std::nullopt;
    return nla_get_u8(a);
}

// A signed dBm value sent in a u8 (two's complement); 0 is what drivers send for "none".
std::optional<int> dbm8(nlattr *a)
{
    const auto raw = u8(a);
    if (!raw)
        return std::nullopt;
    const int value = static_cast<qint8>(*raw);
    if (value == 0)
        return std::nullopt;
    return value;
}

QByteArrayView payload(nlattr *a)
{
    if (!a)
        return {};
    return QByteArrayView(static_cast<const char *>(nla_data(a)), nla_len(a));
}

std::optional<int> frequency(nlattr *a)
{
    const auto value = u32(a);
    if (!value || *value == 0 || *value > 1'000'000)
        return std::nullopt;
    return static_cast<int>(*value);
}

// The top-level attributes of a generic netlink message of nl80211.
bool parseTop(const nlmsghdr *message, nlattr **tb)
{
    if (!message)
        return false;
    auto *header = const_cast<nlmsghdr *>(message);
    if (!genlmsg_valid_hdr(header, 0))
        return false;
    return genlmsg_parse(header, 0, tb, NL80211_ATTR_MAX, nullptr) == 0;
}

std::optional<Nl80211::RateInfo> parseRate(nlattr *nested)
{
    if (!nested)
        return std::nullopt;
    nlattr *tb[NL80211_RATE_INFO_MAX + 1] = {};
    if (nla_parse_nested(tb, NL80211_RATE_INFO_MAX, nested, nullptr) < 0)
        return std::nullopt;
    Nl80211::RateInfo rate;
    // Units of 100 kbit/s; the 32-bit form is the one for rates beyond 6.5 Gbit/s.
    std::optional<quint32> tenths = u32(tb[NL80211_RATE_INFO_BITRATE32]);
    if (!tenths || *tenths == 0) {
        if (const auto small = u16(tb[NL80211_RATE_INFO_BITRATE]))
            tenths = *small;
    }
    if (tenths && *tenths > 0)
        rate.bitrateMbps = *tenths / 10.0;
    rate.ht = tb[NL80211_RATE_INFO_MCS] != nullptr;
    rate.vht = tb[NL80211_RATE_INFO_VHT_MCS] != nullptr;
    rate.he = tb[NL80211_RATE_INFO_HE_MCS] != nullptr;
    rate.eht = tb[NL80211_RATE_INFO_EHT_MCS] != nullptr;
    return rate;
}

} // namespace

std::optional<QString> Nl80211::macText(QByteArrayView bytes)
{
    if (bytes.size() != 6)
        return std::nullopt;
    QString out;
    for (qsizetype i = 0; i < 6; ++i) {
        if (i > 0)
            out += QLatin1Char(':');
        out += QStringLiteral("%1").arg(static_cast<uchar>(bytes[i]), 2, 16, QLatin1Char('0'));
    }
    return out;
}

std::optional<Nl80211::Interface> Nl80211::parseInterface(const nlmsghdr *message)
{
    nlattr *tb[NL80211_ATTR_MAX + 1] = {};
    if (!parseTop(message, tb))
        return std::nullopt;
    const auto index = u32(tb[NL80211_ATTR_IFINDEX]);
    if (!index || *index == 0 || *index > 0x7fffffff)
        return std::nullopt;
    Interface out;
    out.index = static_cast<int>(*index);
    if (tb[NL80211_ATTR_IFNAME]) {
        QByteArrayView name = payload(tb[NL80211_ATTR_IFNAME]);
        if (const qsizetype end = name.indexOf('\0'); end >= 0)
            name = name.first(end);
        out.name = QString::fromUtf8(name);
    }
    out.type = u32(tb[NL80211_ATTR_IFTYPE]);
    if (tb[NL80211_ATTR_SSID]) {
        const QByteArrayView ssid = payload(tb[NL80211_ATTR_SSID]);
        if (ssid.size() <= 32)
            out.ssid = ssid.toByteArray();
    }
    out.frequencyMHz = frequency(tb[NL80211_ATTR_WIPHY_FREQ]);
    out.channelWidthCode = u32(tb[NL80211_ATTR_CHANNEL_WIDTH]);
    return out;
}

std::optional<Nl80211::Station> Nl80211::parseStation(const nlmsghdr *message)
{
    nlattr *tb[NL80211_ATTR_MAX + 1] = {};
    if (!parseTop(message, tb) || !tb[NL80211_ATTR_STA_INFO])
        return std::nullopt;
    nlattr *info[NL80211_STA_INFO_MAX + 1] = {};
    if (nla_parse_nested(info, NL80211_STA_INFO_MAX, tb[NL80211_ATTR_STA_INFO], nullptr) < 0)
        return std::nullopt;
    Station out;
    if (tb[NL80211_ATTR_MAC])
        out.mac = macText(payload(tb[NL80211_ATTR_MAC]));
    out.signalDbm = dbm8(info[NL80211_STA_INFO_SIGNAL]);
    out.signalAverageDbm = dbm8(info[NL80211_STA_INFO_SIGNAL_AVG]);
    out.txRate = parseRate(info[NL80211_STA_INFO_TX_BITRATE]);
    out.rxRate = parseRate(info[NL80211_STA_INFO_RX_BITRATE]);
    return out;
}

std::optional<Nl80211::SurveyEntry> Nl80211::parseSurvey(const nlmsghdr *message)
{
    nlattr *tb[NL80211_ATTR_MAX + 1] = {};
    if (!parseTop(message, tb) || !tb[NL80211_ATTR_SURVEY_INFO])
        return std::nullopt;
    nlattr *info[NL80211_SURVEY_INFO_MAX + 1] = {};
    if (nla_parse_nested(info, NL80211_SURVEY_INFO_MAX, tb[NL80211_ATTR_SURVEY_INFO], nullptr) < 0)
        return std::nullopt;
    SurveyEntry out;
    out.frequencyMHz = frequency(info[NL80211_SURVEY_INFO_FREQUENCY]);
    out.noiseDbm = dbm8(info[NL80211_SURVEY_INFO_NOISE]);
    out.inUse = info[NL80211_SURVEY_INFO_IN_USE] != nullptr;
    return out;
}

std::optional<WiFiScanEntry> Nl80211::parseScanEntry(const nlmsghdr *message)
{
    nlattr *tb[NL80211_ATTR_MAX + 1] = {};
    if (!parseTop(message, tb) || !tb[NL80211_ATTR_BSS])
        return std::nullopt;
    nlattr *bss[NL80211_BSS_MAX + 1] = {};
    if (nla_parse_nested(bss, NL80211_BSS_MAX, tb[NL80211_ATTR_BSS], nullptr) < 0)
        return std::nullopt;
    WiFiScanEntry out;
    out.bssid = macText(payload(bss[NL80211_BSS_BSSID]));
    out.frequencyMHz = frequency(bss[NL80211_BSS_FREQUENCY]);
    if (const auto mbm = u32(bss[NL80211_BSS_SIGNAL_MBM])) {
        const int value = static_cast<qint32>(*mbm);
        // mBm: hundredths of a dBm.
        if (value < 0 && value > -20000)
            out.signalDbm = static_cast<int>(std::lround(value / 100.0));
    }
    if (const auto percent = u8(bss[NL80211_BSS_SIGNAL_UNSPEC]); percent && *percent <= 100)
        out.signalPercent = *percent;
    const bool privacy = (u16(bss[NL80211_BSS_CAPABILITY]).value_or(0) & WiFiSecurity::privacyCapability) != 0;
    // The probe response's elements when there are any, else the beacon's.
    QByteArrayView elements = payload(bss[NL80211_BSS_INFORMATION_ELEMENTS]);
    if (elements.isEmpty())
        elements = payload(bss[NL80211_BSS_BEACON_IES]);
    out.security = WiFiSecurity::fromInformationElements(elements, privacy);
    const auto *data = reinterpret_cast<const uchar *>(elements.data());
    for (qsizetype at = 0; at + 2 <= elements.size();) {
        const qsizetype length = data[at + 1];
        if (at + 2 + length > elements.size())
            break;
        if (data[at] == 0) {
            const QByteArrayView ssid = elements.sliced(at + 2, length);
            if (!WiFiSsid::isHidden(ssid))
                out.ssid = ssid.toByteArray();
            break;
        }
        at += 2 + length;
    }
    if (const auto status = u32(bss[NL80211_BSS_STATUS]))
        out.associated = *status == NL80211_BSS_STATUS_ASSOCIATED;
    return out;
}

std::optional<int> Nl80211::channelWidthMHz(quint32 code)
{
    switch (code) {
    case NL80211_CHAN_WIDTH_20_NOHT:
    case NL80211_CHAN_WIDTH_20:
        return 20;
    case NL80211_CHAN_WIDTH_40:
        return 40;
    case NL80211_CHAN_WIDTH_80:
        return 80;
    case NL80211_CHAN_WIDTH_80P80:
    case NL80211_CHAN_WIDTH_160:
        return 160;
    case NL80211_CHAN_WIDTH_5:
        return 5;
    case NL80211_CHAN_WIDTH_10:
        return 10;
    case NL80211_CHAN_WIDTH_1:
        return 1;
    case NL80211_CHAN_WIDTH_2:
        return 2;
    case NL80211_CHAN_WIDTH_4:
        return 4;
    case NL80211_CHAN_WIDTH_8:
        return 8;
    case NL80211_CHAN_WIDTH_16:
        return 16;
    case NL80211_CHAN_WIDTH_320:
        return 320;
    default:
        return std::nullopt;
    }
}

std::optional<WiFiLink::PhyMode> Nl80211::phyMode(const RateInfo &rate, WiFiChannel::Band band)
{
    if (rate.eht)
        return WiFiLink::PhyMode::be;
    if (rate.he)
        return WiFiLink::PhyMode::ax;
    if (rate.vht)
        return WiFiLink::PhyMode::ac;
    if (rate.ht)
        return WiFiLink::PhyMode::n;
    if (!rate.bitrateMbps)
        return std::nullopt;
    switch (band) {
    case WiFiChannel::Band::ghz5:
    case WiFiChannel::Band::ghz6:
        return WiFiLink::PhyMode::a;
    case WiFiChannel::Band::ghz2_4: {
        const double r = *rate.bitrateMbps;
        const bool dsss = r == 1.0 || r == 2.0 || r == 5.5 || r == 11.0;
        return dsss ? WiFiLink::PhyMode::b : WiFiLink::PhyMode::g;
    }
    case WiFiChannel::Band::unknown:
        break;
    }
    return std::nullopt;
}

WiFiLink Nl80211::link(const Interface &interface, const std::vector<Station> &stations,
    const std::vector<SurveyEntry> &survey, const std::vector<WiFiScanEntry> &scan)
{
    WiFiLink out;
    out.interfaceName = interface.name;
    out.interfaceIndex = interface.index;

    const WiFiScanEntry *current = nullptr;
    for (const WiFiScanEntry &entry : scan) {
        if (entry.associated) {
            current = &entry;
            break;
        }
    }

    if (interface.ssid && !interface.ssid->isEmpty())
        out.ssid = interface.ssid;
    else if (current && current->ssid)
        out.ssid = current->ssid;

    // A client interface has one station: its access point.
    const Station *station = nullptr;
    if (current && current->bssid) {
        for (const Station &s : stations) {
            if (s.mac == current->bssid) {
                station = &s;
                break;
            }
        }
    }
    if (!station && !stations.empty())
        station = &stations.front();

    if (current && current->bssid)
        out.bssid = current->bssid;
    else if (station)
        out.bssid = station->mac;

    if (!out.isAssociated())
        return out; // no link: nothing of one is reported

    out.frequencyMHz = interface.frequencyMHz;
    if (!out.frequencyMHz && current)
        out.frequencyMHz = current->frequencyMHz;
    if (interface.channelWidthCode)
        out.channelWidthMHz = channelWidthMHz(*interface.channelWidthCode);

    if (station) {
        out.signalDbm = station->signalDbm ? station->signalDbm : station->signalAverageDbm;
        if (station->txRate)
            out.txBitrateMbps = station->txRate->bitrateMbps;
        if (station->txRate)
            out.phyMode = phyMode(*station->txRate, out.band());
        if (!out.phyMode && station->rxRate)
            out.phyMode = phyMode(*station->rxRate, out.band());
    }
    if (!out.signalDbm && current)
        out.signalDbm = current->signalDbm;

    for (const SurveyEntry &entry : survey) {
        if (entry.inUse && entry.noiseDbm) {
            out.noiseDbm = entry.noiseDbm;
            break;
        }
    }
    if (!out.noiseDbm && out.frequencyMHz) {
        for (const SurveyEntry &entry : survey) {
            if (entry.frequencyMHz == out.frequencyMHz && entry.noiseDbm) {
                out.noiseDbm = entry.noiseDbm;
                break;
            }
        }
    }

    if (current)
        out.security = WiFiSecurity::mode(current->security);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Blocking queries

namespace {

struct SocketDeleter {
    void operator()(nl_sock *sock) const { nl_socket_free(sock); }
};
using Socket = std::unique_ptr<nl_sock, SocketDeleter>;

void setReceiveTimeout(nl_sock *sock, int ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(nl_socket_get_fd(sock), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// A connected nl80211 socket, or the reason there is none.
struct Connection {
    Socket sock;
    int family = -1;
    QString error;
};

Connection connectNl80211()
{
    Connection c;
    c.sock.reset(nl_socket_alloc());
    if (!c.sock) {
        c.error = QStringLiteral("out of memory");
        return c;
    }
    if (int r = genl_connect(c.sock.get()); r < 0) {
        c.error = QString::fromUtf8(nl_geterror(r));
        c.sock.reset();
        return c;
    }
    nl_socket_enable_msg_peek(c.sock.get());
    setReceiveTimeout(c.sock.get(), 2000);
    c.family = genl_ctrl_resolve(c.sock.get(), "nl80211");
    if (c.family < 0) {
        c.error = QStringLiteral("the kernel offers no nl80211 (%1)").arg(QString::fromUtf8(nl_geterror(c.family)));
        c.sock.reset();
    }
    return c;
}

struct Exchange {
    std::function<void(nlmsghdr *)> onMessage;
    int error = 0; // negative errno from the kernel
    bool done = false;
};

int onValid(nl_msg *msg, void *arg)
{
    auto *x = static_cast<Exchange *>(arg);
    if (x->onMessage)
        x->onMessage(nlmsg_hdr(msg));
    return NL_OK;
}

int onFinish(nl_msg *, void *arg)
{
    static_cast<Exchange *>(arg)->done = true;
    return NL_SKIP;
}

int onAck(nl_msg *, void *arg)
{
    static_cast<Exchange *>(arg)->done = true;
    return NL_STOP;
}

int onError(sockaddr_nl *, nlmsgerr *err, void *arg)
{
    auto *x = static_cast<Exchange *>(arg);
    x->error = err->error;
    x->done = true;
    return NL_STOP;
}

// Sends one nl80211 command and reads its answer (every message of a dump, or the ack). The
// result is 0, or a negative errno (the kernel's, or EIO/ETIMEDOUT for a broken exchange).
int exchange(Connection &c, quint8 command, int flags, std::optional<int> interfaceIndex,
    std::function<void(nlmsghdr *)> onMessage)
{
    std::unique_ptr<nl_msg, void (*)(nl_msg *)> msg(nlmsg_alloc(), nlmsg_free);
    if (!msg)
        return -ENOMEM;
    if (!genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, c.family, 0, flags, command, 0))
        return -ENOMEM;
    if (interfaceIndex && nla_put_u32(msg.get(), NL80211_ATTR_IFINDEX, static_cast<quint32>(*interfaceIndex)) < 0)
        return -ENOMEM;

    std::unique_ptr<nl_cb, void (*)(nl_cb *)> cb(nl_cb_alloc(NL_CB_DEFAULT), nl_cb_put);
    if (!cb)
        return -ENOMEM;
    Exchange x;
    x.onMessage = std::move(onMessage);
    nl_cb_set(cb.get(), NL_CB_VALID, NL_CB_CUSTOM, onValid, &x);
    nl_cb_set(cb.get(), NL_CB_FINISH, NL_CB_CUSTOM, onFinish, &x);
    nl_cb_set(cb.get(), NL_CB_ACK, NL_CB_CUSTOM, onAck, &x);
    nl_cb_err(cb.get(), NL_CB_CUSTOM, onError, &x);

    if (nl_send_auto(c.sock.get(), msg.get()) < 0)
        return -EIO;
    // Each receive waits at most the socket's time-out; the whole answer gets a few of those.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (!x.done) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -ETIMEDOUT;
        const int r = nl_recvmsgs(c.sock.get(), cb.get());
        if (r == -NLE_DUMP_INTR)
            return 0; // the dump changed while it was read: what came is still a reading
        if (r < 0)
            return x.error ? x.error : (r == -NLE_AGAIN ? -ETIMEDOUT : -EIO);
    }
    return x.error;
}

std::vector<Nl80211::Interface> clientInterfaces(Connection &c, int *error)
{
    std::vector<Nl80211::Interface> out;
    *error = exchange(c, NL80211_CMD_GET_INTERFACE, NLM_F_DUMP, std::nullopt, [&](nlmsghdr *h) {
        auto interface = Nl80211::parseInterface(h);
        if (interface && interface->type == quint32(NL80211_IFTYPE_STATION))
            out.push_back(std::move(*interface));
    });
    return out;
}

std::optional<Nl80211::Interface> chooseInterface(
    const std::vector<Nl80211::Interface> &interfaces, const std::optional<QString> &name)
{
    if (interfaces.empty())
        return std::nullopt;
    const auto named = [&](const QString &n) -> std::optional<Nl80211::Interface> {
        for (const auto &i : interfaces) {
            if (i.name == n)
                return i;
        }
        return std::nullopt;
    };
    if (name)
        return named(*name);
    if (const auto route = NetworkInterfaces::defaultRoute()) {
        if (auto i = named(route->interfaceName))
            return i;
    }
    for (const auto &i : interfaces) {
        if (i.ssid && !i.ssid->isEmpty())
            return i;
    }
    return interfaces.front();
}

std::vector<WiFiScanEntry> scanDump(Connection &c, int index, int *error)
{
    std::vector<WiFiScanEntry> entries;
    *error = exchange(c, NL80211_CMD_GET_SCAN, NLM_F_DUMP, index, [&](nlmsghdr *h) {
        if (auto entry = Nl80211::parseScanEntry(h))
            entries.push_back(std::move(*entry));
    });
    return entries;
}

QString errnoText(int negativeErrno) { return QString::fromUtf8(std::strerror(-negativeErrno)); }

// Waits on a socket subscribed to nl80211's "scan" group until the scan of `index` ends.
// True when it finished with results; false when it was aborted or the time ran out.
bool waitForScanEnd(nl_sock *events, int index, std::chrono::steady_clock::time_point deadline, bool *aborted)
{
    struct Wait {
        int index;
        bool ended = false;
        bool aborted = false;
    } wait{index};
    std::unique_ptr<nl_cb, void (*)(nl_cb *)> cb(nl_cb_alloc(NL_CB_DEFAULT), nl_cb_put);
    if (!cb)
        return false;
    nl_cb_set(
        cb.get(), NL_CB_SEQ_CHECK, NL_CB_CUSTOM, [](nl_msg *, void *) -> int { return NL_OK; }, nullptr);
    nl_cb_set(
        cb.get(), NL_CB_VALID, NL_CB_CUSTOM,
        [](nl_msg *msg, void *arg) -> int {
            auto *w = static_cast<Wait *>(arg);
            nlmsghdr *h = nlmsg_hdr(msg);
            if (!genlmsg_valid_hdr(h, 0))
                return NL_OK;
            const auto *g = static_cast<genlmsghdr *>(nlmsg_data(h));
            if (g->cmd != NL80211_CMD_NEW_SCAN_RESULTS && g->cmd != NL80211_CMD_SCAN_ABORTED)
                return NL_OK;
            nlattr *tb[NL80211_ATTR_MAX + 1] = {};
            if (genlmsg_parse(h, 0, tb, NL80211_ATTR_MAX, nullptr) < 0)
                return NL_OK;
            const auto index = u32(tb[NL80211_ATTR_IFINDEX]);
            if (!index || int(*index) != w->index)
                return NL_OK;
            w->ended = true;
            w->aborted = g->cmd == NL80211_CMD_SCAN_ABORTED;
            return NL_STOP;
        },
        &wait);
    while (!wait.ended && std::chrono::steady_clock::now() < deadline) {
        const int r = nl_recvmsgs(events, cb.get());
        if (r < 0 && r != -NLE_AGAIN)
            break;
    }
    *aborted = wait.aborted;
    return wait.ended && !wait.aborted;
}

} // namespace

Nl80211::LinkQuery Nl80211::readLink(const std::optional<QString> &interfaceName)
{
    LinkQuery result;
    Connection c = connectNl80211();
    if (!c.sock) {
        result.error = c.error;
        return result;
    }
    int error = 0;
    const auto interfaces = clientInterfaces(c, &error);
    if (error < 0) {
        result.error = QStringLiteral("interface list failed: %1").arg(errnoText(error));
        return result;
    }
    const auto interface = chooseInterface(interfaces, interfaceName);
    if (!interface)
        return result;

    std::vector<Station> stations;
    std::vector<SurveyEntry> survey;
    std::vector<WiFiScanEntry> scan;
    // A driver may support neither of the last two; what it does not offer is simply not there.
    exchange(c, NL80211_CMD_GET_STATION, NLM_F_DUMP, interface->index, [&](nlmsghdr *h) {
        if (auto s = parseStation(h))
            stations.push_back(std::move(*s));
    });
    exchange(c, NL80211_CMD_GET_SURVEY, NLM_F_DUMP, interface->index, [&](nlmsghdr *h) {
        if (auto s = parseSurvey(h))
            survey.push_back(std::move(*s));
    });
    if (interface->ssid || !stations.empty())
        scan = scanDump(c, interface->index, &error);
    result.link = link(*interface, stations, survey, scan);
    return result;
}

Nl80211::ScanQuery Nl80211::scan(const std::optional<QString> &interfaceName, bool trigger, int timeoutMs)
{
    ScanQuery result;
    Connection c = connectNl80211();
    if (!c.sock) {
        result.error = c.error;
        return result;
    }
    int error = 0;
    const auto interfaces = clientInterfaces(c, &error);
    if (error < 0) {
        result.error = QStringLiteral("interface list failed: %1").arg(errnoText(error));
        return result;
    }
    const auto interface = chooseInterface(interfaces, interfaceName);
    if (!interface) {
        result.error = QStringLiteral("no Wi-Fi interface");
        return result;
    }
    result.interfaceName = interface->name;

    if (trigger) {
        // Subscribe before asking, so the end of the scan cannot be missed.
        Socket events(nl_socket_alloc());
        const int group = events && genl_connect(events.get()) == 0
            ? genl_ctrl_resolve_grp(events.get(), "nl80211", "scan")
            : -1;
        if (group >= 0 && nl_socket_add_membership(events.get(), group) == 0) {
            nl_socket_disable_seq_check(events.get());
            setReceiveTimeout(events.get(), 250);
            const int r = exchange(c, NL80211_CMD_TRIGGER_SCAN, NLM_F_ACK, interface->index, {});
            if (r == 0 || r == -EBUSY) {
                // EBUSY: a scan is already running (another program's); its results serve as well.
                bool aborted = false;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
                result.fresh = waitForScanEnd(events.get(), interface->index, deadline, &aborted);
                if (!result.fresh)
                    result.error = aborted ? QStringLiteral("the scan was aborted") : QStringLiteral("the scan did not end in time");
            } else {
                result.error = QStringLiteral("a scan could not be started: %1").arg(errnoText(r));
            }
        } else {
            result.error = QStringLiteral("scan events are not available");
        }
    }

    result.entries = scanDump(c, interface->index, &error);
    if (error < 0 && result.entries.empty())
        result.error = QStringLiteral("scan results could not be read: %1").arg(errnoText(error));
    return result;
}

} // namespace tesmar
