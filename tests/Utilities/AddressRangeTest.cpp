// The ranges of IP addresses, defined once, and what each part of Tesmar that asks makes of them:
// the probe port of a target, the private range of a looked-up address, a link-local target refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>

#include "Models/SettingValidation.h"
#include "Platform/NameResolver.h"
#include "Services/PingService.h"
#include "Utilities/AddressRange.h"

namespace tesmar {
namespace {

std::optional<std::array<quint8, 16>> ipv6Bytes(const char *text)
{
    std::array<quint8, 16> bytes{};
    if (::inet_pton(AF_INET6, text, bytes.data()) != 1)
        return std::nullopt;
    return bytes;
}

TEST(AddressRange, EachRangeAndWhatTheProbePortTheResolverAndTheSettingsMakeOfIt)
{
    const struct {
        const char *address;
        bool uniqueLocal;       // fc00::/7
        bool linkLocal;         // fe80::/10, or IPv4's 169.254/16 written as IPv6
        bool privateByPrefix;   // "10.", "192.168.", "172." as written
        quint16 port;           // the probe's port for it as a target
    } cases[] = {
        {"192.168.1.1", false, false, true, 80},
        {"10.0.0.1", false, false, true, 80},
        {"10.255.255.255", false, false, true, 80},
        {"172.16.0.1", false, false, true, 80},
        {"172.99.1.1", false, false, true, 80}, // every "172.", not only 172.16/12
        {"10.example.com", false, false, true, 80}, // a name, by its text
        {"1.1.1.1", false, false, false, 443},
        {"192.169.1.1", false, false, false, 443},
        {"1720.0.0.1", false, false, false, 443},
        {"100.64.0.1", false, false, false, 443},
        {"169.254.1.1", false, false, false, 443}, // an IPv4 address is no IPv6 link-local target
        {"fc00::1", true, false, false, 80},
        {"fd77:1::1", true, false, false, 80},
        {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true, false, false, 80},
        {"fbff::1", false, false, false, 443},
        {"fe00::1", false, false, false, 443},
        {"fe7f::1", false, false, false, 443},
        {"fe80::", false, true, false, 443},
        {"fe80::1", false, true, false, 443},
        {"febf:ffff::1", false, true, false, 443},
        {"fec0::1", false, false, false, 443}, // site-local, long retired: none of these
        {"::ffff:169.254.1.1", false, true, false, 443}, // IPv4 link-local written as IPv6
        {"::ffff:169.255.1.1", false, false, false, 443},
        {"::169.254.1.1", false, false, false, 443}, // IPv4-compatible, not mapped
        {"::ffff:10.0.0.1", false, false, false, 443}, // a private IPv4 address written as IPv6
        {"::ffff:172.16.0.1", false, false, false, 443},
        {"::1", false, false, false, 443},
        {"::", false, false, false, 443},
        {"2606:4700:4700::1111", false, false, false, 443},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        const QString text = QString::fromLatin1(c.address);
        EXPECT_EQ(AddressRange::hasPrivateIPv4Prefix(text), c.privateByPrefix);
        EXPECT_EQ(PingService::port(text), c.port);
        const std::optional<std::array<quint8, 16>> bytes = ipv6Bytes(c.address);
        // The settings refuse a link-local target however it is written.
        EXPECT_EQ(SettingValidation::isLinkLocalIPv6(text), c.linkLocal);
        EXPECT_EQ(SettingValidation::isLinkLocalIPv6(QLatin1Char('[') + text + QLatin1Char(']')), c.linkLocal);
        EXPECT_EQ(SettingValidation::isLinkLocalIPv6(text + QStringLiteral("%eth0")), c.linkLocal);
        if (!bytes) {
            EXPECT_FALSE(c.uniqueLocal || c.linkLocal) << "only IPv6 addresses are in these ranges";
            continue;
        }
        EXPECT_EQ(AddressRange::isUniqueLocal(*bytes), c.uniqueLocal);
        EXPECT_EQ(AddressRange::isLinkLocal(*bytes), c.linkLocal);
        // An address the resolver gives is in the range its bytes are in.
        const NameResolver::Answer answer = NameResolver::numeric(text);
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(answer.addresses.front().isUniqueLocal(), c.uniqueLocal);
        // In brackets and with a zone, a target is probed on the port of its address's range.
        EXPECT_EQ(PingService::port(QLatin1Char('[') + text + QLatin1Char(']')), c.port);
        EXPECT_EQ(PingService::port(text + QStringLiteral("%eth0")), c.port);
    }
}

// An IPv4 address the resolver gives is in none of IPv6's ranges.
TEST(AddressRange, AnIPv4AnswerIsNoUniqueLocalAddress)
{
    for (const char *address : {"10.0.0.1", "172.16.0.1", "169.254.1.1"}) {
        const NameResolver::Answer answer = NameResolver::numeric(QString::fromLatin1(address));
        ASSERT_TRUE(answer.ok()) << address;
        EXPECT_FALSE(answer.addresses.front().isUniqueLocal()) << address;
    }
}

} // namespace
} // namespace tesmar
