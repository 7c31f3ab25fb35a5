#include <gtest/gtest.h>

#include "Services/DeviceClassifier.h"

using tesmar::DeviceClassifier;
using Type = tesmar::NetworkScannerService::DeviceType;

namespace {

struct TypeCase {
    const char *what;
    std::vector<int> ports;
    std::optional<QString> hostname;
    std::optional<QString> mac;
    Type expected;
};

} // namespace

TEST(DeviceClassification, SweptHostsByNameThenPortsThenHardwareAddress)
{
    const TypeCase cases[] = {
        {"nothing known", {}, std::nullopt, std::nullopt, Type::unknown},
        {"capital TV", {}, QStringLiteral("Living-Room-TV"), std::nullopt, Type::tv},
        {"printer before hp", {}, QStringLiteral("hp-printer"), std::nullopt, Type::printer},
        {"ipad before tv", {}, QStringLiteral("ipad-tv"), std::nullopt, Type::phone},
        {"router group first", {9100}, QStringLiteral("gateway.lan"), std::nullopt, Type::router},
        {"fire is a tv keyword", {}, QStringLiteral("firestick"), std::nullopt, Type::tv},
        {"macbook through mac", {}, QStringLiteral("Jo-MacBook"), std::nullopt, Type::computer},
        {"hp inside a name", {}, QStringLiteral("graphpad"), std::nullopt, Type::printer},
        {"homepod mini is a computer", {}, QStringLiteral("homepod-mini"), std::nullopt, Type::computer},
        {"nas keyword", {}, QStringLiteral("synology-ds"), std::nullopt, Type::nas},
        {"iot keyword", {}, QStringLiteral("alexa"), std::nullopt, Type::iot},
        {"camera keyword", {}, QStringLiteral("wyze-1"), std::nullopt, Type::camera},
        {"console keyword", {}, QStringLiteral("xbox"), std::nullopt, Type::gameConsole},
        {"name wins over ports", {22}, QStringLiteral("pixel-7"), std::nullopt, Type::phone},
        {"62078 before 22", {22, 62078}, std::nullopt, std::nullopt, Type::phone},
        {"445 with an Apple prefix", {445}, std::nullopt, QStringLiteral("00:03:93:12:34:56"), Type::computer},
        {"445 with another prefix", {445}, std::nullopt, QStringLiteral("00:11:22:33:44:55"), Type::nas},
        {"445 without an address", {445}, std::nullopt, std::nullopt, Type::nas},
        {"548 with a lower-case Apple prefix", {548}, std::nullopt, QStringLiteral("f0:18:98:aa:bb:cc"), Type::computer},
        {"printer ports", {631}, std::nullopt, std::nullopt, Type::printer},
        {"ssh", {22}, std::nullopt, std::nullopt, Type::computer},
        {"rdp", {3389}, std::nullopt, std::nullopt, Type::computer},
        {"cast ports", {8009}, std::nullopt, std::nullopt, Type::tv},
        {"mqtt", {1883}, std::nullopt, std::nullopt, Type::iot},
        {"rtsp", {554}, std::nullopt, std::nullopt, Type::camera},
        {"console ports", {3074}, std::nullopt, std::nullopt, Type::gameConsole},
        {"Apple and nothing open", {}, std::nullopt, QStringLiteral("00:03:93:12:34:56"), Type::phone},
        {"Apple with 80 open", {80}, std::nullopt, QStringLiteral("00:03:93:12:34:56"), Type::unknown},
        {"Apple prefix without leading zeros", {}, std::nullopt, QStringLiteral("0:3:93:12:34:56"), Type::unknown},
        {"Raspberry Pi in lower case", {}, std::nullopt, QStringLiteral("b8:27:eb:01:02:03"), Type::iot},
        {"Raspberry Pi with a web server", {80}, std::nullopt, QStringLiteral("dc:a6:32:01:02:03"), Type::iot},
        {"only the web", {80, 443}, std::nullopt, QStringLiteral("00:11:22:33:44:55"), Type::unknown},
    };
    for (const TypeCase &c : cases)
        EXPECT_EQ(DeviceClassifier::inferDeviceType(c.ports, c.hostname, c.mac), c.expected) << c.what;
}

TEST(DeviceClassification, BrowsedServiceTypesMatchExactly)
{
    const std::pair<const char *, Type> cases[] = {
        {"_ipp._tcp", Type::printer}, {"_printer._tcp", Type::printer}, {"_airplay._tcp", Type::tv},
        {"_raop._tcp", Type::tv}, {"_googlecast._tcp", Type::tv}, {"_homekit._tcp", Type::iot}, {"_hap._tcp", Type::iot},
        {"_spotify-connect._tcp", Type::iot}, {"_ssh._tcp", Type::computer}, {"_rfb._tcp", Type::computer},
        {"_workstation._tcp", Type::computer}, {"_companion-link._tcp", Type::phone}, {"_smb._tcp", Type::nas},
        {"_afpovertcp._tcp", Type::nas}, {"_nvstream._tcp", Type::computer}, {"_xbox._tcp", Type::gameConsole},
        {"_http._tcp", Type::unknown}, {"_https._tcp", Type::unknown}, {"_device-info._tcp", Type::unknown},
        {"_sleep-proxy._udp", Type::unknown}, {"_IPP._tcp", Type::unknown}, {"_ipp._tcp.", Type::unknown},
        {"", Type::unknown},
    };
    for (const auto &[type, expected] : cases)
        EXPECT_EQ(DeviceClassifier::inferDeviceTypeFromService(QString::fromLatin1(type)), expected) << type;
}

TEST(DeviceClassification, VendorsByPrefix)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"52:54:00:12:34:56", QStringLiteral("QEMU")},
        {"08:00:27:00:00:01", QStringLiteral("VirtualBox")},
        {"b8:27:eb:01:02:03", QStringLiteral("Raspberry Pi")},
        {"00:15:5D:01:02:03", QStringLiteral("Microsoft (Hyper-V)")},
        {"cc:b0:da:01:02:03", QStringLiteral("Liteon (Chromebook)")},
        {"10:c3:7b:00:00:00", QStringLiteral("ASUSTek")},
        {"0:50:56:01:02:03", std::nullopt}, // octet printed without its leading zero
        {"00:50", std::nullopt},
        {"", std::nullopt},
        {"12:34:56:78:9a:bc", std::nullopt},
    };
    for (const auto &[mac, vendor] : cases)
        EXPECT_EQ(DeviceClassifier::lookupVendor(QString::fromLatin1(mac)), vendor) << mac;
    EXPECT_EQ(DeviceClassifier::ouiPrefix("0:3:93:12:34:56"), "0:3:93");
    EXPECT_EQ(DeviceClassifier::ouiPrefix("a8:be:27"), "A8:BE:27");
}
