#include "Services/DeviceClassifier.h"

#include <array>
#include <initializer_list>
#include <set>
#include <utility>

#include <QHash>
#include <QStringList>

namespace tesmar {

namespace {

using DeviceType = DeviceClassifier::DeviceType;

constexpr std::array<const char *, 11> appleOuis{"00:1A:79", "00:03:93", "00:17:F2", "A8:BE:27", "AC:DE:48",
    "00:0D:93", "64:A2:F9", "7C:D1:C3", "00:1C:B3", "3C:07:54", "F0:18:98"};

constexpr std::array<const char *, 3> raspberryPiPrefixes{"B8:27:EB", "DC:A6:32", "E4:5F:01"};

struct KeywordGroup {
    std::initializer_list<const char *> keywords;
    DeviceType type;
};

// Order matters: the first group with a keyword inside the name decides.
const std::array<KeywordGroup, 9> &keywordGroups()
{
    static const std::array<KeywordGroup, 9> groups{{
        {{"router", "gateway", "unifi", "ubiquiti"}, DeviceType::router},
        {{"iphone", "ipad", "android", "pixel", "galaxy"}, DeviceType::phone},
        {{"tv", "roku", "chromecast", "fire", "appletv", "shield"}, DeviceType::tv},
        {{"printer", "hp", "canon", "epson", "brother", "xerox"}, DeviceType::printer},
        {{"nas", "synology", "qnap", "freenas", "truenas", "diskstation"}, DeviceType::nas},
        {{"mac", "imac", "macbook", "mini", "laptop", "desktop", "pc"}, DeviceType::computer},
        {{"echo", "alexa", "google-home", "homepod", "nest", "hue", "ring"}, DeviceType::iot},
        {{"camera", "cam", "wyze", "arlo", "blink"}, DeviceType::camera},
        {{"xbox", "playstation", "nintendo", "switch"}, DeviceType::gameConsole},
    }};
    return groups;
}

const QHash<QString, DeviceType> &serviceTable()
{
    static const QHash<QString, DeviceType> table{
        {QStringLiteral("_printer._tcp"), DeviceType::printer},
        {QStringLiteral("_ipp._tcp"), DeviceType::printer},
        {QStringLiteral("_airplay._tcp"), DeviceType::tv},
        {QStringLiteral("_raop._tcp"), DeviceType::tv},
        {QStringLiteral("_googlecast._tcp"), DeviceType::tv},
        {QStringLiteral("_homekit._tcp"), DeviceType::iot},
        {QStringLiteral("_hap._tcp"), DeviceType::iot},
        {QStringLiteral("_spotify-connect._tcp"), DeviceType::iot},
        {QStringLiteral("_ssh._tcp"), DeviceType::computer},
        {QStringLiteral("_rfb._tcp"), DeviceType::computer},
        {QStringLiteral("_workstation._tcp"), DeviceType::computer},
        {QStringLiteral("_companion-link._tcp"), DeviceType::phone},
        {QStringLiteral("_smb._tcp"), DeviceType::nas},
        {QStringLiteral("_afpovertcp._tcp"), DeviceType::nas},
        {QStringLiteral("_nvstream._tcp"), DeviceType::computer},
        {QStringLiteral("_xbox._tcp"), DeviceType::gameConsole},
    };
    return table;
}

const QHash<QString, QString> &vendorTable()
{
    static const QHash<QString, QString> table = [] {
        const std::pair<const char *, const char *> entries[] = {
            {"00:50:56", "VMware"}, {"00:0C:29", "VMware"}, {"08:00:27", "VirtualBox"}, {"52:54:00", "QEMU"},
            {"00:1A:79", "Apple"}, {"00:03:93", "Apple"}, {"00:17:F2", "Apple"}, {"A8:BE:27", "Apple"},
            {"AC:DE:48", "Apple"}, {"00:0D:93", "Apple"}, {"64:A2:F9", "Apple"}, {"7C:D1:C3", "Apple"},
            {"00:1C:B3", "Apple"}, {"3C:07:54", "Apple"}, {"F0:18:98", "Apple"},
            {"B8:27:EB", "Raspberry Pi"}, {"DC:A6:32", "Raspberry Pi"}, {"E4:5F:01", "Raspberry Pi"},
            {"00:14:22", "Dell"}, {"00:06:5B", "Dell"}, {"00:1E:C9", "Dell"}, {"00:1D:09", "Dell"},
            {"00:50:F2", "Microsoft"}, {"00:15:5D", "Microsoft (Hyper-V)"}, {"00:00:5E", "IANA"},
            {"00:1E:4F", "Dell"}, {"00:21:70", "Dell"}, {"CC:B0:DA", "Liteon (Chromebook)"},
            {"00:26:18", "ASUSTek"}, {"00:23:54", "ASUSTek"}, {"88:D7:F6", "ASUSTek"}, {"D8:9E:F3", "Dell"},
            {"10:C3:7B", "ASUSTek"},
        };
        QHash<QString, QString> t;
        for (const auto &[oui, vendor] : entries)
            t.insert(QString::fromLatin1(oui), QString::fromLatin1(vendor));
        return t;
    }();
    return table;
}

bool isAppleOui(const QString &prefix)
{
    for (const char *oui : appleOuis) {
        if (prefix == QLatin1String(oui))
            return true;
    }
    return false;
}

} // namespace

QString DeviceClassifier::ouiPrefix(const QString &macAddress)
{
    // Split keeps empty pieces, as a plain split of the text at ":" does.
    return macAddress.toUpper().split(QLatin1Char(':')).mid(0, 3).join(QLatin1Char(':'));
}

DeviceType DeviceClassifier::inferDeviceType(const std::vector<int> &openPorts, const std::optional<QString> &hostname,
    const std::optional<QString> &macAddress)
{
    const std::set<int> ports(openPorts.begin(), openPorts.end());
    const QString name = hostname.value_or(QString()).toLower();
    const QString mac = macAddress.value_or(QString()).toUpper();
    const QString prefix = ouiPrefix(mac);

    for (const KeywordGroup &group : keywordGroups()) {
        for (const char *keyword : group.keywords) {
            if (name.contains(QLatin1String(keyword)))
                return group.type;
        }
    }

    const auto has = [&ports](std::initializer_list<int> any) {
        for (int p : any) {
            if (ports.count(p))
                return true;
        }
        return false;
    };
    if (has({62078}))
        return DeviceType::phone;
    if (has({548, 445}))
        return isAppleOui(prefix) ? DeviceType::computer : DeviceType::nas;
    if (has({9100, 631, 515}))
        return DeviceType::printer;
    if (has({22, 3389}))
        return DeviceType::computer;
    if (has({8008, 8009, 8443}))
        return DeviceType::tv;
    if (has({1883}))
        return DeviceType::iot;
    if (has({554, 8554}))
        return DeviceType::camera;
    if (has({3074, 3478, 3479}))
        return DeviceType::gameConsole;

    if (isAppleOui(prefix) && ports.empty())
        return DeviceType::phone;
    for (const char *pi : raspberryPiPrefixes) {
        if (mac.startsWith(QLatin1String(pi)))
            return DeviceType::iot;
    }
    return DeviceType::unknown;
}

DeviceType DeviceClassifier::inferDeviceTypeFromService(const QString &serviceType)
{
    return serviceTable().value(serviceType, DeviceType::unknown);
}

std::optional<QString> DeviceClassifier::lookupVendor(const QString &macAddress)
{
    const auto it = vendorTable().constFind(ouiPrefix(macAddress));
    if (it == vendorTable().constEnd())
        return std::nullopt;
    return it.value();
}

} // namespace tesmar
