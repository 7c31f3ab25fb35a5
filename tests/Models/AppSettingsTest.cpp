// The settings as a value: their defaults, the interval's and the retention's ranges, equality and
// the members told apart one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Models/AppSettings.h"

using namespace tesmar;

TEST(AppSettings, DefaultsFollowTheDocumentedValues)
{
    const AppSettings s;
    EXPECT_EQ(s.healthCheckInterval, 2.0);
    EXPECT_EQ(s.dropThresholdSeconds, 5);
    EXPECT_EQ(s.wifiDropThresholdSeconds, 3);
    EXPECT_EQ(s.latencyThreshold, 120);
    EXPECT_EQ(s.httpTimeThreshold, 2000);
    EXPECT_EQ(s.dataRetentionDays, 7);
    EXPECT_FALSE(s.notifyOnSlowHTTP);
    EXPECT_TRUE(s.pingTarget.contains(QLatin1Char('.')));
    EXPECT_TRUE(s.httpTarget.startsWith(QLatin1String("https://")));
    EXPECT_TRUE(s.speedTestDownloadURL.endsWith(QLatin1String("/__down?bytes=25000000")));
    EXPECT_TRUE(s.speedTestUploadURL.endsWith(QLatin1String("/__up")));
    EXPECT_EQ(s.toJson().size(), 40);
}

TEST(AppSettings, IntervalIsClampedWhereUsedAndRetentionIsNever)
{
    const struct {
        double interval;
        double expected;
    } intervals[] = {{0.01, 1}, {-5, 1}, {2, 2}, {45.5, 45.5}, {3600, 60}, {std::nan(""), 2}};
    for (const auto &c : intervals) {
        AppSettings s;
        s.healthCheckInterval = c.interval;
        EXPECT_DOUBLE_EQ(s.effectiveHealthCheckInterval(), c.expected) << c.interval;
    }
    // A retention outside the offered range is no choice at all: never read as the nearest one,
    // which for 0 or -3 would prune all but a day of history.
    const struct {
        qint64 days;
        bool valid;
    } retentions[] = {{0, false}, {-3, false}, {1, true}, {7, true}, {90, true}, {365, true}, {3650, true},
        {3651, false}, {std::numeric_limits<qint64>::max(), false}, {std::numeric_limits<qint64>::min(), false}};
    for (const auto &c : retentions)
        EXPECT_EQ(AppSettings::isValidRetentionDays(c.days), c.valid) << c.days;
}

TEST(AppSettings, EqualityNoticesOneFlag)
{
    AppSettings a, b;
    EXPECT_EQ(a, b);
    b.notifyOnDNSDrop = false;
    EXPECT_NE(a, b);
    EXPECT_EQ(AppSettings::fromJson(b.toJson()), b);
}

TEST(AppSettings, DifferingMembersAreTakenOneByOne)
{
    AppSettings a;
    AppSettings b;
    b.healthCheckInterval = 5;
    b.showNotifications = false;
    b.pingTarget = QStringLiteral("10.0.0.1");
    EXPECT_EQ(AppSettings::differingMembers(a, b),
        (QStringList{QStringLiteral("healthCheckInterval"), QStringLiteral("pingTarget"), QStringLiteral("showNotifications")}));
    EXPECT_TRUE(AppSettings::differingMembers(b, b).isEmpty());
    AppSettings onto;
    onto.latencyThreshold = 300; // a change of its own stays
    const AppSettings taken = AppSettings::withMembers(onto, b, {QStringLiteral("healthCheckInterval")});
    EXPECT_EQ(taken.healthCheckInterval, 5);
    EXPECT_TRUE(taken.showNotifications);
    EXPECT_EQ(taken.latencyThreshold, 300);
    EXPECT_EQ(AppSettings::memberNames().size(), 40);
}

// A stored ping target that names no internet host takes the default: empty, or a single-label name
// ("router", "localhost"). An IPv6 address has no dot and names one: it is kept, bare or in brackets.
TEST(AppSettings, CorrectedTargetsKeepIPv6PingTargets)
{
    const struct {
        const char *stored;
        const char *kept; // nullptr: the default
    } cases[] = {
        {"", nullptr},
        {"router", nullptr},
        {"localhost", nullptr},
        {"ping.lab.test", "ping.lab.test"},
        {"10.0.0.1", "10.0.0.1"},
        {"2606:4700:4700::1111", "2606:4700:4700::1111"},
        {"fd77:1::1", "fd77:1::1"},
        {"[2606:4700:4700::1111]", "[2606:4700:4700::1111]"},
        {"::1", "::1"},
        {"fe80::1%eth0", nullptr},
        {"fe80::1", nullptr}, // a link's own address, with its zone or without
        {"[fe80::1]", nullptr},
        {"fe80::1%eth0.100", nullptr},
        {"[router]", nullptr},
    };
    for (const auto &c : cases) {
        AppSettings s;
        s.pingTarget = QString::fromUtf8(c.stored);
        s.correctTargets();
        EXPECT_EQ(s.pingTarget, c.kept ? QString::fromUtf8(c.kept) : AppSettings::defaultPingTarget()) << c.stored;
    }
}

// A stored link-local ping target reaches no internet host (and without its zone no host at all):
// it takes the default, and the reading says why, once for the reader to tell. Other IPv6
// targets are kept without a word.
TEST(AppSettings, ALinkLocalPingTargetTakesTheDefaultAndTheReadingSaysWhy)
{
    const struct {
        const char *stored;
        bool linkLocal;
    } cases[] = {
        {"fe80::1", true},
        {"[fe80::1]", true},
        {"fe80::1%eth0", true},
        {"FE80::abcd:1", true},
        {"febf::1", true},
        {"fd77:1::1", false},
        {"fec0::1", false},
        {"2606:4700:4700::1111", false},
    };
    for (const auto &c : cases) {
        AppSettings stored;
        stored.pingTarget = QString::fromUtf8(c.stored);
        std::vector<QString> fallbacks, members;
        const AppSettings read = AppSettings::fromJson(stored.toJson(), &fallbacks, &members);
        if (c.linkLocal) {
            EXPECT_EQ(read.pingTarget, AppSettings::defaultPingTarget()) << c.stored;
            ASSERT_EQ(fallbacks.size(), 1u) << c.stored;
            EXPECT_TRUE(fallbacks.front().startsWith(QStringLiteral("pingTarget (") + QString::fromUtf8(c.stored)))
                << fallbacks.front().toStdString();
            EXPECT_TRUE(fallbacks.front().contains(QStringLiteral("link-local"))) << fallbacks.front().toStdString();
            EXPECT_EQ(members, std::vector<QString>{QStringLiteral("pingTarget")});
        } else {
            EXPECT_EQ(read.pingTarget, QString::fromUtf8(c.stored));
            EXPECT_TRUE(fallbacks.empty()) << c.stored;
        }
    }
}
