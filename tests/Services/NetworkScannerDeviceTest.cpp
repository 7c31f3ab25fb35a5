#include <gtest/gtest.h>

#include <QSet>

#include "Services/NetworkScannerService.h"

using tesmar::NetworkScannerService;
using Device = NetworkScannerService::NetworkDevice;
using Type = NetworkScannerService::DeviceType;

namespace {

Device device(const QString &address, Type type = Type::unknown, bool current = false)
{
    Device d;
    d.id = QUuid::createUuid();
    d.ipAddress = address;
    d.deviceType = type;
    d.isCurrentDevice = current;
    return d;
}

QStringList addresses(const std::vector<Device> &devices)
{
    QStringList out;
    for (const Device &d : devices)
        out << d.ipAddress;
    return out;
}

} // namespace

TEST(NetworkDevice, TypesHaveTheirTextsAndSymbols)
{
    const std::tuple<Type, const char *, const char *> cases[] = {
        {Type::router, "Router", "wifi.router"},
        {Type::computer, "Computer", "laptopcomputer"},
        {Type::phone, "Phone/Tablet", "iphone"},
        {Type::tv, "Smart TV", "tv"},
        {Type::iot, "IoT Device", "sensor"},
        {Type::printer, "Printer", "printer"},
        {Type::nas, "NAS/Storage", "externaldrive.connected.to.line.below"},
        {Type::camera, "Camera", "video"},
        {Type::gameConsole, "Game Console", "gamecontroller"},
        {Type::unknown, "Unknown", "questionmark.circle"},
    };
    ASSERT_EQ(tesmar::allCases<Type>().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &[type, text, symbol] = cases[i];
        EXPECT_EQ(tesmar::allCases<Type>()[i], type);
        EXPECT_EQ(tesmar::text(type), text);
        EXPECT_EQ(tesmar::icon(type), symbol);
        EXPECT_EQ(tesmar::fromText<Type>(QString::fromLatin1(text)), type);
    }
    EXPECT_EQ(tesmar::fromText<Type>("phone"), std::nullopt);
    EXPECT_EQ(tesmar::fromText<Type>("Phone"), std::nullopt);
}

TEST(NetworkDevice, RecordsAreTheSameDeviceWhenTheirAddressesAre)
{
    Device a = device("192.168.1.5", Type::printer);
    a.hostname = QStringLiteral("printer");
    Device b = device("192.168.1.5", Type::nas);
    b.hostname = QStringLiteral("nas");
    Device c = device("192.168.1.6", Type::printer);
    c.id = a.id;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
    EXPECT_NE(a.id, b.id);
}

TEST(NetworkDevice, SortOrderIsAStrictTotalOrder)
{
    // This computer, routers, then numeric IPv4, then anything else by text; every pair compared.
    const std::vector<Device> devices{
        device("192.168.1.50", Type::computer, true), device("192.168.1.254", Type::router), device("192.168.1.1", Type::router),
        device("192.168.1.2"), device("192.168.1.10"), device("192.168.1.100"), device("10.0.0.1", Type::printer),
        device("fe80::1"), device("printer.local"), device("192.168.1.9"), device("::ffff"),
    };
    for (const Device &a : devices) {
        EXPECT_FALSE(NetworkScannerService::comesBefore(a, a)) << a.ipAddress.toStdString();
        for (const Device &b : devices) {
            if (a.ipAddress == b.ipAddress)
                continue;
            // Exactly one of the two comes first: no ties between different devices.
            EXPECT_NE(NetworkScannerService::comesBefore(a, b), NetworkScannerService::comesBefore(b, a))
                << a.ipAddress.toStdString() << " / " << b.ipAddress.toStdString();
            for (const Device &c : devices) {
                if (NetworkScannerService::comesBefore(a, b) && NetworkScannerService::comesBefore(b, c)) {
                    EXPECT_TRUE(NetworkScannerService::comesBefore(a, c));
                }
            }
        }
    }
    std::vector<Device> shuffled(devices.rbegin(), devices.rend());
    EXPECT_EQ(addresses(NetworkScannerService::deduplicatedAndSorted(shuffled)),
        (QStringList{"192.168.1.50", "192.168.1.1", "192.168.1.254", "10.0.0.1", "192.168.1.2", "192.168.1.9",
            "192.168.1.10", "192.168.1.100", "::ffff", "fe80::1", "printer.local"}));
}

TEST(NetworkDevice, DeduplicationKeepsTheFirstRecordOfEachAddress)
{
    Device bonjour = device("192.168.1.20", Type::printer);
    bonjour.discoveryMethod = QStringLiteral("Bonjour (_ipp._tcp)");
    Device swept = device("192.168.1.20", Type::unknown);
    swept.discoveryMethod = QStringLiteral("TCP/ARP scan");
    Device self = device("192.168.1.50", Type::computer, true);
    Device earlySelf = device("192.168.1.50", Type::unknown);
    earlySelf.discoveryMethod = QStringLiteral("Bonjour (_ssh._tcp)");

    const std::vector<Device> out = NetworkScannerService::deduplicatedAndSorted({earlySelf, bonjour, self, swept});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].discoveryMethod, "Bonjour (_ipp._tcp)"); // .20 before .50 now that .50 is not "current"
    EXPECT_EQ(out[1].discoveryMethod, "Bonjour (_ssh._tcp)");
}
