#include <gtest/gtest.h>

#include "support/EventLoopWait.h"

#include "Views/Components/AnimatedStatusIcon.h"
#include "Views/Components/LoadingIndicator.h"
#include "Views/Components/StatusBadge.h"
#include "Views/Components/StatusBadgeAppearance.h"
#include "Views/Components/StatusIconAppearance.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {
namespace {

using S = AppState::NetworkStatus;

TEST(StatusIndicators, GlyphsIconsAndColoursByStatus)
{
    struct Case {
        S status;
        const char *glyph;
        const char *badgeIcon;
        NamedColor gradientEnd;
        const char *text;
    };
    const Case cases[] = {
        {S::excellent, "checkmark", "checkmark.circle.fill", ThemeColors::statusGood(), "Excellent"},
        {S::good, "checkmark", "checkmark.circle.fill", ThemeColors::statusGood(), "Good"},
        {S::fair, "exclamationmark", "exclamationmark.triangle.fill", ThemeColors::statusWarning(), "Fair"},
        {S::poor, "xmark", "xmark.circle.fill", ThemeColors::statusBad(), "Poor"},
        {S::offline, "xmark", "xmark.circle.fill", ThemeColors::statusBad(), "Offline"},
        {S::unknown, "questionmark", "questionmark.circle.fill", ThemeColors::systemGray(), "Unknown"},
    };
    for (const Case &c : cases) {
        const StatusIconAppearance icon = StatusIconAppearance::forStatus(c.status, true);
        EXPECT_EQ(icon.glyph, QString::fromLatin1(c.glyph)) << c.text;
        ASSERT_EQ(icon.discGradient.stops.size(), 2u);
        EXPECT_EQ(icon.discGradient.stops[1], c.gradientEnd) << c.text;
        NamedColor start = c.gradientEnd;
        start.opacity = c.status == S::unknown ? 0.7 : 0.9;
        EXPECT_EQ(icon.discGradient.stops[0], start) << c.text;
        EXPECT_EQ(icon.statusColor, color(c.status)) << c.text;

        const StatusBadgeAppearance badge = StatusBadgeAppearance::forStatus(c.status);
        EXPECT_EQ(badge.icon, QString::fromLatin1(c.badgeIcon));
        EXPECT_EQ(badge.text, QString::fromLatin1(c.text));
        EXPECT_EQ(badge.foreground, color(c.status));
        NamedColor tint = color(c.status);
        tint.opacity = 0.15;
        EXPECT_EQ(badge.background, tint);
    }
    EXPECT_TRUE(StatusBadgeAppearance::forStatus(S::good, false).icon.isEmpty());
    EXPECT_EQ(StatusBadgeAppearance::forStatus(S::good, false).text, QStringLiteral("Good"));
}

TEST(StatusIndicators, OnlyGoodStatusesPulseAndOnlyOfflineWobbles)
{
    for (const S s : EnumCases<S>::values) {
        const bool good = s == S::excellent || s == S::good;
        EXPECT_EQ(StatusIconAppearance::forStatus(s, true).pulseRing, good);
        EXPECT_FALSE(StatusIconAppearance::forStatus(s, false).pulseRing);
        EXPECT_EQ(StatusIconAppearance::forStatus(s, true).wobble, s == S::offline);
        EXPECT_EQ(StatusIconAppearance::forStatus(s, false).wobble, s == S::offline);
    }
}

TEST(AnimatedStatusIcon, ChangingStatusResetsAndRestartsTheAnimations)
{
    AnimatedStatusIcon icon(S::offline, 90, true);
    EXPECT_GE(icon.width(), 90 * 1.3 * 1.2); // room for the grown ring
    icon.show();
    EXPECT_TRUE(icon.isWobbling());
    EXPECT_FALSE(icon.isPulsing());
    // The wobble and the pulse run for ever, each round back to where it began: what is awaited is
    // that they move at all, not a value they pass.
    bool turned = false;
    EXPECT_TRUE(test::waitUntil([&] { return turned = turned || icon.rotation() > 0.5; }, 2000));

    icon.setStatus(S::good); // the glyph snaps upright and the ring starts
    EXPECT_DOUBLE_EQ(icon.rotation(), 0.0);
    EXPECT_FALSE(icon.isWobbling());
    EXPECT_TRUE(icon.isPulsing());

    bool grew = false;
    EXPECT_TRUE(test::waitUntil([&] { return grew = grew || icon.pulseProgress() > 0.2; }, 2000));
    icon.setStatus(S::excellent); // restarts from the start
    EXPECT_DOUBLE_EQ(icon.pulseProgress(), 0.0);
    EXPECT_TRUE(icon.isPulsing());

    icon.setStatus(S::fair);
    EXPECT_FALSE(icon.isPulsing());
    EXPECT_FALSE(icon.isWobbling());

    icon.setStatus(S::offline);
    icon.hide();
    EXPECT_FALSE(icon.isWobbling());
    EXPECT_DOUBLE_EQ(icon.rotation(), 0.0);
}

TEST(AnimatedStatusIcon, WithoutPulseNoStatusShowsARingButOfflineStillWobbles)
{
    AnimatedStatusIcon icon(S::good, 56, false);
    icon.show();
    EXPECT_FALSE(icon.isPulsing());
    icon.setStatus(S::offline);
    EXPECT_TRUE(icon.isWobbling());
}

TEST(LoadingIndicator, TurnsOnlyWhileOnScreen)
{
    LoadingIndicator spinner(24, 2);
    EXPECT_EQ(spinner.size(), QSize(24, 24));
    EXPECT_FALSE(spinner.isAnimating());
    spinner.show();
    EXPECT_TRUE(spinner.isAnimating());
    bool turned = false; // once round, the angle starts again from 0
    EXPECT_TRUE(test::waitUntil([&] { return turned = turned || spinner.angle() > 10; }, 2000));
    spinner.hide();
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_DOUBLE_EQ(spinner.angle(), 0.0);
}

TEST(StatusBadge, SizesToItsWordAndIcon)
{
    StatusBadge withIcon(S::excellent);
    StatusBadge withoutIcon(S::excellent, false);
    EXPECT_GT(withIcon.sizeHint().width(), withoutIcon.sizeHint().width());
    const int before = withoutIcon.sizeHint().width();
    withoutIcon.setStatus(S::good);
    EXPECT_LT(withoutIcon.sizeHint().width(), before); // "Good" is shorter than "Excellent"
}

} // namespace
} // namespace tesmar
