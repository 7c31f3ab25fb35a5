#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/EventLoopWait.h"

#include "Views/Components/AnimatedStatusIcon.h"
#include "Views/Components/FrameTicker.h"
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

// The pulse frame by frame as the icon asks for them (never sooner than its ticker allows), over
// ten pulses: a frame for each visible step, none skipped, none while the ring is too faint to see.
TEST(AnimatedStatusIcon, ThePulseDrawsAFrameForEachVisibleStepAndNoneWhileTheRingIsTooFaint)
{
    struct Case {
        int size;
        double alpha;
    };
    for (const Case c : {Case{90, 1.0}, Case{56, 1.0}, Case{90, 0.5}}) {
        SCOPED_TRACE(c.size);
        const StatusIconPulse pulse(c.size, c.alpha);
        // Too faint to change a pixel by a level: the ring at 30 % of the colour, at 0.6 × what is
        // left of the pulse.
        EXPECT_LT(pulse.fadedOutAt, 1.0);
        EXPECT_LE(255 * c.alpha * 0.3 * 0.6 * (1 - pulse.fadedOutAt), 1.0 + 1e-9);
        EXPECT_GT(255 * c.alpha * 0.3 * 0.6 * (1 - (pulse.fadedOutAt - 0.01)), 1.0) << "faded out too early";

        constexpr int pulses = 10;
        const int duration = StatusIconAppearance::pulseDurationMs;
        std::vector<int> framesOfPulse(pulses, 0);
        double drawn = 0;
        qint64 t = 0;
        while (t < qint64(pulses) * duration) {
            const StatusIconPulse::Frame frame = pulse.frameAt(t, drawn);
            EXPECT_DOUBLE_EQ(frame.progress, StatusIconPulse::progressAt(t));
            const bool samePulse = frame.progress >= drawn;
            if (frame.draw) {
                ++framesOfPulse[static_cast<std::size_t>(t / duration)];
                if (pulse.shows(drawn) && pulse.shows(frame.progress) && samePulse) {
                    EXPECT_GE(frame.progress - drawn, pulse.step - 1e-9) << "at " << t << " ms: an invisible step";
                    EXPECT_LT(frame.progress - drawn, 2 * pulse.step) << "at " << t << " ms: a step was skipped";
                }
                drawn = frame.progress;
            } else if (!pulse.shows(drawn)) {
                EXPECT_FALSE(pulse.shows(frame.progress)) << "at " << t << " ms: a ring that shows was not drawn";
            }
            t += std::max(frame.waitMs, FrameTicker::defaultIntervalMs);
        }
        // About a frame for each pixel and a half the ring grows (or 6 levels it fades), and one
        // that takes the faded ring away: under ten a second.
        for (int i = 0; i < pulses; ++i) {
            EXPECT_GE(framesOfPulse[static_cast<std::size_t>(i)], 5) << "pulse " << i;
            EXPECT_LE(framesOfPulse[static_cast<std::size_t>(i)], 14) << "pulse " << i;
        }
    }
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
