#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <random>

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

#include "Core/Protocols/MockTimeProvider.h"
#include "support/PinnedLocaleAndZone.h"
#include "support/QtPrinters.h"
#include "Utilities/DateFormatters.h"
#include "Utilities/NumberFormatters.h"

namespace tesmar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const QString kDash = QStringLiteral("\u2014");

Date formatAt(double seconds) { return dateFromSecondsSince1970(seconds); }

using test::PinnedLocaleAndZone;

// US Eastern time written as a POSIX rule, so the test needs no time-zone database.
constexpr const char *kEastern = "EST5EDT,M3.2.0,M11.1.0";

// --- durations and relative times --------------------------------------------------------------

TEST(DateFormattersTest, FormatDuration)
{
    const struct {
        double seconds;
        const char *expected;
    } cases[] = {
        {0, "0s"},
        {59.9, "59s"},
        {60, "1m"},
        {60.5, "1m"},
        {61, "1m 1s"},
        {119.9, "1m 59s"},
        {3599, "59m 59s"},
        {3600, "1h"},
        {3659, "1h"},
        {3660, "1h 1m"},
        {90000, "25h"},
        {8130, "2h 15m"},
        {-5.5, "-5s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DateFormatters::formatDuration(c.seconds), QString::fromUtf8(c.expected)) << c.seconds;
    EXPECT_TRUE(DateFormatters::formatDuration(1e300).startsWith(QStringLiteral("9000000000000000000h")));
    EXPECT_EQ(DateFormatters::formatDuration(kNaN), kDash);
    EXPECT_EQ(DateFormatters::formatDuration(kInf), kDash);
    EXPECT_EQ(DateFormatters::formatDuration(-kInf), kDash);
}

TEST(DateFormattersTest, RelativeTimeOnAFakeClock)
{
    MockTimeProvider clock(formatAt(1'800'000'000));
    const struct {
        double secondsAgo;
        const char *expected;
    } cases[] = {
        {0, "Just now"},
        {59, "Just now"},
        {60, "1m ago"},
        {3599, "59m ago"},
        {3600, "1h ago"},
        {86399, "23h ago"},
        {86400, "1d ago"},
        {10 * 86400 + 5, "10d ago"},
        {-10, "Just now"},
    };
    for (const auto &c : cases) {
        const Date from = addSeconds(clock.now(), -c.secondsAgo);
        EXPECT_EQ(DateFormatters::relativeTime(from, clock), QString::fromUtf8(c.expected)) << c.secondsAgo;
        EXPECT_EQ(DateFormatters::relativeTime(from, clock.now()), QString::fromUtf8(c.expected)) << c.secondsAgo;
    }
    // The clock moving on changes the text without any waiting.
    const Date event = clock.now();
    clock.advance(7200);
    EXPECT_EQ(DateFormatters::relativeTime(event, clock), QStringLiteral("2h ago"));

    EXPECT_EQ(DateFormatters::relativeTime(formatAt(kNaN), clock), kDash);
    EXPECT_EQ(DateFormatters::relativeTime(formatAt(-kInf), clock), kDash);
    EXPECT_EQ(DateFormatters::relativeTime(formatAt(1e300), clock.now()), QStringLiteral("Just now"));
}

// --- latency, packet loss, plain numbers -------------------------------------------------------

TEST(NumberFormattersTest, Latency)
{
    const struct {
        std::optional<double> ms;
        const char *expected;
    } cases[] = {
        {std::nullopt, "\u2014"},
        {0, "<1 ms"},
        {0.999, "<1 ms"},
        {-3, "<1 ms"},
        {1, "1.0 ms"},
        {9.94, "9.9 ms"},
        {9.96, "10.0 ms"},
        {10, "10 ms"},
        {99.9, "99 ms"},
        {1234.5, "1234 ms"},
        {kNaN, "\u2014"},
        {kInf, "\u2014"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberFormatters::latency(c.ms), QString::fromUtf8(c.expected)) << c.ms.value_or(-1);
}

TEST(NumberFormattersTest, LatencyIgnoresTheLocale)
{
    PinnedLocaleAndZone pinned("de_DE", "UTC");
    EXPECT_EQ(NumberFormatters::latency(5.75), QStringLiteral("5.8 ms"));
    EXPECT_EQ(NumberFormatters::packetLoss(0.5), QStringLiteral("0.5%"));
}

TEST(NumberFormattersTest, PacketLoss)
{
    const struct {
        double percent;
        const char *expected;
    } cases[] = {
        {0, "0%"},
        {0.04, "0.0%"},
        {0.5, "0.5%"},
        {0.96, "1.0%"},
        {1, "1%"},
        {50, "50%"},
        {99.9, "99%"},
        {100, "100%"},
        {kNaN, "\u2014"},
        {kInf, "\u2014"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberFormatters::packetLoss(c.percent), QString::fromUtf8(c.expected)) << c.percent;
}

TEST(NumberFormattersTest, FixedRoundsLikePrintf)
{
    const struct {
        double value;
        int decimals;
        const char *expected;
    } cases[] = {
        {5.25, 1, "5.2"},  // an exact tie goes to even
        {5.75, 1, "5.8"},
        {0.35, 1, "0.3"},  // 0.35 is stored as 0.34999...
        {9.96, 1, "10.0"},
        {2.5, 0, "2"},
        {-0.04, 1, "-0.0"},
        {99.95, 1, "100.0"}, // 99.950000000000003
        {1e20, 1, "100000000000000000000.0"},
        {kNaN, 1, "nan"},
        {-kInf, 1, "-inf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberFormatters::fixed(c.value, c.decimals), QString::fromLatin1(c.expected)) << c.value;
    EXPECT_EQ(NumberFormatters::latency(5.25), QStringLiteral("5.2 ms"));
}

TEST(NumberFormattersTest, PlainNumber)
{
    const struct {
        double value;
        const char *expected;
    } cases[] = {
        {0, "0.0"},
        {-0.0, "-0.0"},
        {12, "12.0"},
        {0.1, "0.1"},
        {-3.25, "-3.25"},
        {100000, "100000.0"}, // not "1e+05", though that is shorter
        {123456789012345.0, "123456789012345.0"},
        {1700000000.123, "1700000000.123"},
        {0.0001, "0.0001"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e-5, "1e-05"},
        {1e16, "1e+16"},
        {kNaN, "nan"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberFormatters::plainNumber(c.value), QString::fromUtf8(c.expected)) << c.value;
}

TEST(NumberFormattersTest, PlainNumberReadsBackExactly)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> magnitude(-4, 15.9);
    for (int i = 0; i < 2000; ++i) {
        const double value = std::pow(10.0, magnitude(random)) * ((i % 2) ? 1 : -1);
        const QByteArray text = NumberFormatters::plainNumber(value).toLatin1();
        ASSERT_TRUE(text.contains('.')) << text.constData();
        ASSERT_FALSE(text.contains('e')) << text.constData();
        double back = 0;
        const auto result = std::from_chars(text.constData(), text.constData() + text.size(), back);
        ASSERT_EQ(result.ec, std::errc()) << text.constData();
        ASSERT_EQ(back, value) << text.constData();
    }
}

// --- dates -------------------------------------------------------------------------------------

TEST(DateFormattersTest, Iso8601IsUtcWithMilliseconds)
{
    PinnedLocaleAndZone pinned("en_US", kEastern); // the local zone must not matter
    const struct {
        double seconds;
        const char *expected;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1'800'000'000.123, "2027-01-15T08:00:00.123Z"},
        {1'797'100'874.5, "2026-12-12T18:41:14.500Z"},
        {1'700'000'000.9996, "2023-11-14T22:13:21.000Z"}, // rounds into the next second
        {-1.5, "1969-12-31T23:59:58.500Z"},
        {951'782'400, "2000-02-29T00:00:00.000Z"},
        {-62'135'596'800.0, "0001-01-01T00:00:00.000Z"},
        {-62'135'769'600.0, "0000-12-30T00:00:00.000Z"}, // proleptic Gregorian
        {253'402'300'799.0, "9999-12-31T23:59:59.000Z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DateFormatters::iso8601(formatAt(c.seconds)), QString::fromLatin1(c.expected)) << c.seconds;
    for (double bad : {kNaN, kInf, -kInf, 1e300})
        EXPECT_EQ(DateFormatters::iso8601(formatAt(bad)), QString()) << bad;
}

TEST(DateFormattersTest, Iso8601AgreesWithQDateTime)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<qint64> ms(-50'000'000'000'000LL, 250'000'000'000'000LL);
    for (int i = 0; i < 5000; ++i) {
        const qint64 value = ms(random);
        const QString expected = QDateTime::fromMSecsSinceEpoch(value, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        ASSERT_EQ(DateFormatters::iso8601(formatAt(static_cast<double>(value) / 1000.0)), expected) << value;
    }
}

TEST(DateFormattersTest, LocalFormatsFollowZoneAndLocale)
{
    PinnedLocaleAndZone pinned("en_US", kEastern);
    const struct {
        double seconds;
        const char *readable, *timeOnly, *shortTime, *shortDate, *shortDateTime, *fileTimestamp;
    } cases[] = {
        // 08:00 UTC in winter is 03:00 EST.
        {1'800'000'000, "Jan 15, 2027, 3:00:00 AM", "03:00:00", "03:00", "Jan 15", "Jan 15, 03:00", "2027-01-15_030000"},
        // 05:06:40 UTC in summer is 01:06:40 EDT; the fraction never rounds up.
        {1'781'500'000.999, "Jun 15, 2026, 1:06:40 AM", "01:06:40", "01:06", "Jun 15", "Jun 15, 01:06", "2026-06-15_010640"},
        {1'797'100'874, "Dec 12, 2026, 1:41:14 PM", "13:41:14", "13:41", "Dec 12", "Dec 12, 13:41", "2026-12-12_134114"},
    };
    for (const auto &c : cases) {
        const Date d = formatAt(c.seconds);
        EXPECT_EQ(DateFormatters::readable(d), QString::fromUtf8(c.readable));
        EXPECT_EQ(DateFormatters::timeOnly(d), QString::fromUtf8(c.timeOnly));
        EXPECT_EQ(DateFormatters::shortTime(d), QString::fromUtf8(c.shortTime));
        EXPECT_EQ(DateFormatters::shortDate(d), QString::fromUtf8(c.shortDate));
        EXPECT_EQ(DateFormatters::shortDateTime(d), QString::fromUtf8(c.shortDateTime));
        EXPECT_EQ(DateFormatters::fileTimestamp(d), QString::fromUtf8(c.fileTimestamp));
    }

    PinnedLocaleAndZone::setZone("UTC");
    EXPECT_EQ(DateFormatters::readable(formatAt(1'797'100'874)), QStringLiteral("Dec 12, 2026, 6:41:14 PM"));
    EXPECT_EQ(DateFormatters::fileTimestamp(formatAt(1'797'100'874)), QStringLiteral("2026-12-12_184114"));
}

TEST(DateFormattersTest, MonthNamesComeFromTheLocale)
{
    PinnedLocaleAndZone pinned("de_DE", "UTC");
    const Date d = formatAt(1'797'100'874);
    EXPECT_EQ(DateFormatters::readable(d), QStringLiteral("12. Dez. 2026, 18:41:14"));
    EXPECT_EQ(DateFormatters::shortDate(d), QStringLiteral("Dez. 12"));
    // File names stay the same everywhere.
    EXPECT_EQ(DateFormatters::fileTimestamp(d), QStringLiteral("2026-12-12_184114"));
}

TEST(DateFormattersTest, ReadablePatternDropsWeekdayAndZone)
{
    const struct {
        const char *locale;
        const char *pattern;
    } cases[] = {
        {"en_US", "MMM d, yyyy, h:mm:ss AP"},
        {"en_GB", "d MMM yyyy, HH:mm:ss"},
        {"de_DE", "d. MMM yyyy, HH:mm:ss"},
        {"es_ES", "d 'de' MMM 'de' yyyy, H:mm:ss"}, // zone in parentheses
        {"hu_HU", "yyyy. MMM d., H:mm:ss"},          // weekday at the end
        {"zh_CN", "yyyy年M月d日, HH:mm:ss"},          // zone at the start
        {"ja_JP", "yyyy年M月d日, H時mm分ss秒"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DateFormatters::readablePattern(QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.pattern))
            << c.locale;
    }
}

TEST(DateFormattersTest, UnusableDatesGiveADash)
{
    PinnedLocaleAndZone pinned("en_US", "UTC");
    for (double bad : {kNaN, kInf, -kInf, 1e300, -1e300}) {
        const Date d = formatAt(bad);
        EXPECT_EQ(DateFormatters::readable(d), kDash) << bad;
        EXPECT_EQ(DateFormatters::timeOnly(d), kDash) << bad;
        EXPECT_EQ(DateFormatters::shortTime(d), kDash) << bad;
        EXPECT_EQ(DateFormatters::shortDate(d), kDash) << bad;
        EXPECT_EQ(DateFormatters::shortDateTime(d), kDash) << bad;
        EXPECT_EQ(DateFormatters::fileTimestamp(d), QString()) << bad;
    }
}

} // namespace
} // namespace tesmar
