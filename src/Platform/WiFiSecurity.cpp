#include "Platform/WiFiSecurity.h"

#include <algorithm>

namespace tesmar {

namespace {

constexpr quint32 rsn(quint32 type) { return WiFiSecurity::suite(WiFiSecurity::rsnOui, type); }
constexpr quint32 wpa(quint32 type) { return WiFiSecurity::suite(WiFiSecurity::wpaOui, type); }

bool containsAny(const std::optional<std::vector<quint32>> &list, std::initializer_list<quint32> wanted)
{
    if (!list)
        return false;
    return std::any_of(list->begin(), list->end(),
        [&](quint32 s) { return std::find(wanted.begin(), wanted.end(), s) != wanted.end(); });
}

// RSN key management, by family.
bool rsnSae(const WiFiSecurity::Elements &e) { return containsAny(e.rsnAkms, {rsn(8), rsn(9), rsn(24), rsn(25)}); }
bool rsnPsk(const WiFiSecurity::Elements &e) { return containsAny(e.rsnAkms, {rsn(2), rsn(4), rsn(6), rsn(19), rsn(20)}); }
bool rsnEnterprise(const WiFiSecurity::Elements &e) { return containsAny(e.rsnAkms, {rsn(1), rsn(3), rsn(5)}); }
bool rsnEnterprise3(const WiFiSecurity::Elements &e)
{
    return containsAny(e.rsnAkms, {rsn(11), rsn(12), rsn(13), rsn(22), rsn(23)});
}
bool wpaPsk(const WiFiSecurity::Elements &e) { return containsAny(e.wpaAkms, {wpa(2)}); }
bool wpaEnterprise(const WiFiSecurity::Elements &e) { return containsAny(e.wpaAkms, {wpa(1)}); }

quint32 bigEndian24(const uchar *p) { return (quint32(p[0]) << 16) | (quint32(p[1]) << 8) | quint32(p[2]); }
quint16 littleEndian16(const uchar *p) { return quint16(p[0] | (p[1] << 8)); }

// The key-management suites of an RSN element body or of a WPA element body after its OUI and
// type: version (2), group cipher (4), pairwise count (2) and suites (4 each), AKM count (2) and
// suites (4 each). Fields may end early; a missing AKM list means 802.1X.
std::vector<quint32> akmSuites(const uchar *p, qsizetype size, quint32 defaultSuite)
{
    // Each field may be the last; one that is cut in the middle makes the element unreadable.
    qsizetype at = 2; // version
    if (size < at)
        return {};
    if (size == at)
        return {defaultSuite};
    at += 4; // group cipher
    if (size < at)
        return {};
    if (size == at)
        return {defaultSuite};
    if (size < at + 2)
        return {};
    const qsizetype pairwise = littleEndian16(p + at);
    at += 2 + 4 * pairwise;
    if (size < at)
        return {};
    if (size == at)
        return {defaultSuite};
    if (size < at + 2)
        return {};
    const qsizetype count = littleEndian16(p + at);
    at += 2;
    std::vector<quint32> suites;
    for (qsizetype i = 0; i < count && at + 4 <= size; ++i, at += 4)
        suites.push_back(WiFiSecurity::suite(bigEndian24(p + at), p[at + 3]));
    return suites;
}

} // namespace

WiFiSecurity::Mode WiFiSecurity::mode(const Elements &e)
{
    if (!e.rsnAkms && !e.wpaAkms)
        return e.privacy ? Mode::wep : Mode::none;
    if (e.rsnAkms) {
        const bool sae = rsnSae(e);
        const bool psk = rsnPsk(e);
        if (sae && psk)
            return Mode::wpa3Transition;
        if (sae)
            return Mode::wpa3Personal;
        if (rsnEnterprise3(e))
            return Mode::wpa3Enterprise;
        if (psk)
            return wpaPsk(e) ? Mode::wpaPersonalMixed : Mode::wpa2Personal;
        if (rsnEnterprise(e))
            return wpaEnterprise(e) ? Mode::wpaEnterpriseMixed : Mode::wpa2Enterprise;
    }
    if (wpaPsk(e))
        return Mode::wpaPersonal;
    if (wpaEnterprise(e))
        return Mode::wpaEnterprise;
    return Mode::unknown;
}

bool WiFiSecurity::supports(const Elements &e, Mode mode)
{
    switch (mode) {
    case Mode::none:
        return !e.privacy && !e.rsnAkms && !e.wpaAkms;
    case Mode::wep:
        return e.privacy && !e.rsnAkms && !e.wpaAkms;
    case Mode::wpaPersonal:
        return wpaPsk(e);
    case Mode::wpaEnterprise:
        return wpaEnterprise(e);
    case Mode::wpa2Personal:
        return rsnPsk(e);
    case Mode::wpa2Enterprise:
        return rsnEnterprise(e);
    case Mode::wpa3Personal:
        return rsnSae(e);
    case Mode::wpa3Enterprise:
        return rsnEnterprise3(e);
    default:
        return false;
    }
}

WiFiSecurity::Elements WiFiSecurity::fromInformationElements(QByteArrayView elements, bool privacy)
{
    Elements out;
    out.privacy = privacy;
    const auto *data = reinterpret_cast<const uchar *>(elements.data());
    const qsizetype size = elements.size();
    qsizetype at = 0;
    while (at + 2 <= size) {
        const uchar id = data[at];
        const qsizetype length = data[at + 1];
        const uchar *body = data + at + 2;
        if (at + 2 + length > size)
            break;
        if (id == 48 && !out.rsnAkms) {
            out.rsnAkms = akmSuites(body, length, rsn(1));
        } else if (id == 221 && length >= 4 && bigEndian24(body) == wpaOui && body[3] == 1 && !out.wpaAkms) {
            out.wpaAkms = akmSuites(body + 4, length - 4, wpa(1));
        }
        at += 2 + length;
    }
    return out;
}

WiFiSecurity::Elements WiFiSecurity::fromNetworkManagerFlags(quint32 flags, quint32 wpaFlags, quint32 rsnFlags)
{
    // NM80211ApFlags and NM80211ApSecurityFlags.
    constexpr quint32 apPrivacy = 0x1;
    constexpr quint32 keyPsk = 0x100, key8021x = 0x200, keySae = 0x400, keyOwe = 0x800, keySuiteB192 = 0x2000;

    Elements out;
    out.privacy = (flags & apPrivacy) != 0;
    if (wpaFlags != 0) {
        std::vector<quint32> akms;
        if (wpaFlags & keyPsk)
            akms.push_back(wpa(2));
        if (wpaFlags & key8021x)
            akms.push_back(wpa(1));
        out.wpaAkms = akms;
    }
    if (rsnFlags != 0) {
        std::vector<quint32> akms;
        if (rsnFlags & keyPsk)
            akms.push_back(rsn(2));
        if (rsnFlags & key8021x)
            akms.push_back(rsn(1));
        if (rsnFlags & keySae)
            akms.push_back(rsn(8));
        if (rsnFlags & keyOwe)
            akms.push_back(rsn(18));
        if (rsnFlags & keySuiteB192)
            akms.push_back(rsn(12));
        out.rsnAkms = akms;
    }
    return out;
}

} // namespace tesmar
