// What the settings window accepts as a probe target, a web address or a control's value.
#include <gtest/gtest.h>

#include "Models/SettingValidation.h"
#include "support/QtPrinters.h"

namespace tesmar {
namespace {

TEST(SettingValidation, PingTargetTakesAnIPAddressOrAHostNameWithADot)
{
    const struct {
        const char *text;
        const char *stored; // nullptr: refused
    } cases[] = {
        {"1.1.1.1", "1.1.1.1"},
        {"  8.8.8.8 ", "8.8.8.8"},
        {"one.one.one.one", "one.one.one.one"},
        {"router.lan.", "router.lan."},
        {"10.0.0.254", "10.0.0.254"},
        // An IPv6 address is kept as typed, bare or in brackets.
        {"2606:4700:4700::1111", "2606:4700:4700::1111"},
        {" fd77:1::1 ", "fd77:1::1"},
        {"[2606:4700:4700::1111]", "[2606:4700:4700::1111]"},
        {"::ffff:1.1.1.1", "::ffff:1.1.1.1"},
        // Half-typed or mistyped: none of these may reach the probe.
        {"8.", nullptr},
        {"8.8", nullptr},
        {"8.8.8", nullptr},
        {"1.2.3.256", nullptr},
        {"01.1.1.1", nullptr},
        {"1..1.1", nullptr},
        {"localhost", nullptr}, // no dot: the loaded settings would put the default back
        {"2606:4700::1111:", nullptr},
        {"[2606:4700::1111", nullptr},
        {"[1.1.1.1]", nullptr},
        {"[2606:4700::1111]:443", nullptr},
        {"exa mple.com", nullptr},
        {"-bad.example.com", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        const SettingValidation::TextCheck check = SettingValidation::pingTarget(QString::fromUtf8(c.text));
        if (c.stored) {
            EXPECT_EQ(check.value, QString::fromUtf8(c.stored)) << c.text;
        } else {
            EXPECT_FALSE(check.ok()) << c.text;
            EXPECT_FALSE(check.error.isEmpty()) << c.text;
        }
    }
}

// A link-local address reaches no further than its own link, and without its zone every connection
// to it fails at once: refused, with a message that says so, however it is written.
TEST(SettingValidation, ALinkLocalPingTargetIsRefusedWithItsReason)
{
    for (const char *text : {"fe80::1", "[fe80::1]", "fe80::1%eth0", " FE80::1:2 ", "fe80::1%eth0.100", "febf::1"}) {
        const SettingValidation::TextCheck check = SettingValidation::pingTarget(QString::fromUtf8(text));
        EXPECT_FALSE(check.ok()) << text;
        EXPECT_TRUE(check.error.contains(QStringLiteral("link-local"))) << text << ": " << check.error.toStdString();
    }
    for (const char *text : {"fec0::1", "fd77:1::1", "fe7f::1"})
        EXPECT_TRUE(SettingValidation::pingTarget(QString::fromUtf8(text)).ok()) << text;
    const QString otherwise = SettingValidation::pingTarget(QStringLiteral("localhost")).error;
    EXPECT_FALSE(otherwise.contains(QStringLiteral("link-local"))) << otherwise.toStdString();
}

TEST(SettingValidation, DnsTargetTakesAHostNameOrAnAddress)
{
    const struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"www.example.com", true},
        {"localhost", true},
        {"xn--bcher-kva.example", true},
        {"::1", true},
        {"192.0.2.1", true},
        {"www.exa", true}, // a name that may not exist is still a name
        {"www.", true},
        {"www..example.com", false},
        {"host_name.example", false},
        {"b\u00fccher.example", false},
        {"http://www.example.com", false},
        {"1.2.3", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingValidation::dnsTarget(QString::fromUtf8(c.text)).ok(), c.ok) << c.text;
    // Labels of at most 63 characters.
    EXPECT_TRUE(SettingValidation::dnsTarget(QString(63, QLatin1Char('a')) + QStringLiteral(".com")).ok());
    EXPECT_FALSE(SettingValidation::dnsTarget(QString(64, QLatin1Char('a')) + QStringLiteral(".com")).ok());
}

TEST(SettingValidation, WebAddressNeedsHttpOrHttpsAndAHost)
{
    const struct {
        const char *text;
        const char *stored;
    } cases[] = {
        {"https://www.example.com", "https://www.example.com"},
        {"http://10.0.0.1:8080/health", "http://10.0.0.1:8080/health"},
        {"HTTPS://speed.example.net/__down?bytes=1000", "https://speed.example.net/__down?bytes=1000"},
        {"https://[::1]:8443/", "https://[::1]:8443/"},
        {"https://www.exa", "https://www.exa"},
        {"https://", nullptr},
        {"https:/www.example.com", nullptr},
        {"www.example.com", nullptr},
        {"ftp://example.com/file", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"https://exa mple.com/", nullptr},
        {"https://bad_host.example/", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        const SettingValidation::TextCheck check = SettingValidation::webAddress(QString::fromUtf8(c.text));
        if (c.stored)
            EXPECT_EQ(check.value, QString::fromUtf8(c.stored)) << c.text;
        else
            EXPECT_FALSE(check.ok()) << c.text;
    }
}

TEST(SettingValidation, RangesAreTheControlsStops)
{
    const auto latency = SettingValidation::rangeOf(&AppSettings::latencyThreshold);
    ASSERT_TRUE(latency);
    EXPECT_TRUE(latency->isStop(50));
    EXPECT_TRUE(latency->isStop(500));
    EXPECT_FALSE(latency->isStop(55));
    EXPECT_FALSE(latency->isStop(40));
    EXPECT_FALSE(latency->isStop(510));
    const auto interval = SettingValidation::rangeOf(&AppSettings::speedTestIntervalMinutes);
    ASSERT_TRUE(interval);
    EXPECT_EQ(interval->stops(), 288);
    EXPECT_FALSE(SettingValidation::rangeOf(&AppSettings::packetLossWindowSeconds)) << "no control edits it";
}

} // namespace
} // namespace tesmar
