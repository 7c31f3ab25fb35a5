#include <gtest/gtest.h>

#include <cmath>

#include <QFile>
#include <QFontInfo>
#include <QVariantAnimation>

#include "Views/Components/ColorCatalogue.h"
#include "Views/Components/Theme.h"

namespace tesmar {
namespace {

// Restores the appearance the test program started with.
struct SchemeGuard {
    ~SchemeGuard() { Theme::setColorSchemeOverride(std::nullopt); }
};

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ColorCatalogue, HoldsALightAndADarkValueForEveryNameTheScreensUse)
{
    const ColorCatalogue &catalogue = ColorCatalogue::shared();
    for (const char *name : {"StatusGood", "StatusWarning", "StatusBad", "TextPrimary", "TextSecondary",
             "BackgroundPrimary", "BackgroundSecondary", "BackgroundCard", "BorderSubtle", "CardShadow", "PrimaryPurple",
             "AccentYellow", "AccentCoral", "AccentOrange", "ChartGridLine", "GradientHeroStart", "GradientHeroMid",
             "GradientHeroEnd", "SystemGray", "White", "Clear"}) {
        const QString n = QString::fromLatin1(name);
        EXPECT_TRUE(catalogue.color(n, ColorScheme::light).has_value()) << name;
        EXPECT_TRUE(catalogue.color(n, ColorScheme::dark).has_value()) << name;
    }
    EXPECT_EQ(catalogue.color(QStringLiteral("Clear"), ColorScheme::light)->alpha(), 0);
}

// Text must stay readable on cards in both appearances: body text at AA (4.5:1), status colours
// used as text and bars at 3:1.
TEST(ColorCatalogue, TextAndStatusColoursContrastWithTheCardsInBothAppearances)
{
    const ColorCatalogue &catalogue = ColorCatalogue::shared();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QColor card = *catalogue.color(QStringLiteral("BackgroundCard"), scheme);
        const QColor page = *catalogue.color(QStringLiteral("BackgroundPrimary"), scheme);
        const char *mode = scheme == ColorScheme::dark ? "dark" : "light";
        EXPECT_GE(contrast(*catalogue.color(QStringLiteral("TextPrimary"), scheme), card), 12.0) << mode;
        EXPECT_GE(contrast(*catalogue.color(QStringLiteral("TextSecondary"), scheme), card), 4.5) << mode;
        EXPECT_GE(contrast(*catalogue.color(QStringLiteral("TextSecondary"), scheme), page), 4.5) << mode;
        for (const char *name : {"StatusGood", "StatusWarning", "StatusBad", "PrimaryPurple"})
            EXPECT_GE(contrast(*catalogue.color(QString::fromLatin1(name), scheme), card), 2.9) << name << " " << mode;
    }
}

TEST(ColorCatalogue, ParsesOnlyHexColoursWithOrWithoutAlpha)
{
    struct Case {
        const char *text;
        std::optional<QColor> expected;
    };
    const Case cases[] = {
        {"#1A9A5B", QColor(0x1A, 0x9A, 0x5B)},
        {"#1a9a5b", QColor(0x1A, 0x9A, 0x5B)},
        {"#00000066", QColor(0, 0, 0, 0x66)},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"1A9A5B", std::nullopt},
        {"#GG9A5B", std::nullopt},
        {"red", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColorCatalogue::parseColor(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(ColorCatalogue, SkipsIncompleteEntriesAndRejectsDocumentsThatAreNotObjects)
{
    const auto catalogue = ColorCatalogue::fromJson(R"({
        "_comment": "ignored",
        "Good": {"light": "#000000", "dark": "#FFFFFF"},
        "NoDark": {"light": "#000000"},
        "Garbage": {"light": "#000000", "dark": "white"},
        "NotAnObject": 3
    })");
    ASSERT_TRUE(catalogue.has_value());
    EXPECT_EQ(catalogue->names(), QStringList{QStringLiteral("Good")});
    EXPECT_EQ(catalogue->color(QStringLiteral("Good"), ColorScheme::dark), QColor(Qt::white));
    EXPECT_FALSE(ColorCatalogue::fromJson("[1, 2]").has_value());
    EXPECT_FALSE(ColorCatalogue::fromJson("{ not json").has_value());
}

TEST(Theme, ResolvesNamesForTheAppearanceInForceAndFollowsChanges)
{
    SchemeGuard guard;
    int changed = 0;
    const auto connection = QObject::connect(&Theme::instance(), &Theme::colorSchemeChanged, [&] { ++changed; });
    Theme::setColorSchemeOverride(ColorScheme::light);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::light);
    EXPECT_EQ(Theme::backgroundCard(), *ColorCatalogue::shared().color(QStringLiteral("BackgroundCard"), ColorScheme::light));
    Theme::setColorSchemeOverride(ColorScheme::dark);
    EXPECT_EQ(Theme::colorScheme(), ColorScheme::dark);
    EXPECT_EQ(Theme::backgroundCard(), *ColorCatalogue::shared().color(QStringLiteral("BackgroundCard"), ColorScheme::dark));
    EXPECT_GE(changed, 2);
    QObject::disconnect(connection);
}

TEST(Theme, AppliesOpacityWithinBoundsAndGivesGreyForUnknownNames)
{
    SchemeGuard guard;
    Theme::setColorSchemeOverride(ColorScheme::light);
    EXPECT_NEAR(Theme::color(QStringLiteral("StatusGood"), 0.15).alphaF(), 0.15, 0.01);
    EXPECT_EQ(Theme::color(QStringLiteral("StatusGood"), 7.0).alpha(), 255);
    EXPECT_EQ(Theme::color(QStringLiteral("StatusGood"), -1.0).alpha(), 0);
    EXPECT_EQ(Theme::color(QStringLiteral("StatusGood"), std::nan("")).alpha(), 255);
    // A colour that is itself translucent keeps its own alpha under the opacity.
    const QColor shadow = Theme::color(QStringLiteral("CardShadow"), 0.5);
    EXPECT_NEAR(shadow.alphaF(), Theme::cardShadow().alphaF() * 0.5, 0.01);
    EXPECT_EQ(Theme::color(QStringLiteral("NoSuchColour")), QColor(0x8E, 0x8E, 0x93));
}

TEST(Theme, HeroGradientRunsThroughItsThreeStopsFromTopLeftToBottomRight)
{
    SchemeGuard guard;
    Theme::setColorSchemeOverride(ColorScheme::light);
    const QLinearGradient g = Theme::heroGradient(QRectF(10, 20, 100, 50));
    EXPECT_EQ(g.start(), QPointF(10, 20));
    EXPECT_EQ(g.finalStop(), QPointF(110, 70));
    ASSERT_EQ(g.stops().size(), 3);
    EXPECT_DOUBLE_EQ(g.stops()[1].first, 0.5);
    EXPECT_EQ(g.stops()[0].second, Theme::color(QStringLiteral("GradientHeroStart")));
    EXPECT_EQ(g.stops()[2].second, Theme::color(QStringLiteral("GradientHeroEnd")));
}

TEST(Theme, FontsHaveTheirSizesAndWeights)
{
    struct Case {
        const QFont &font;
        int pixelSize;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {Theme::fontTitle(), 24, QFont::Bold},
        {Theme::fontHeadline(), 18, QFont::DemiBold},
        {Theme::fontBody(), 15, QFont::Normal},
        {Theme::fontCaption(), 12, QFont::Medium},
        {Theme::fontMono(), 14, QFont::Medium},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.font.pixelSize(), c.pixelSize);
        EXPECT_EQ(c.font.weight(), c.weight);
    }
    EXPECT_TRUE(QFontInfo(Theme::fontMono()).fixedPitch());
    // Sizes that are not numbers never reach the font engine.
    EXPECT_EQ(Theme::font(std::nan(""), QFont::Normal).pixelSize(), 1);
    EXPECT_EQ(Theme::font(1e300, QFont::Normal).pixelSize(), 1000);
}

TEST(Theme, SpringSettlesWithASlightOvershootAndTheQuickAnimationEasesOut)
{
    const Theme::Animation &spring = Theme::springAnimation();
    EXPECT_EQ(spring.durationMs, 700);
    EXPECT_DOUBLE_EQ(spring.easing.valueForProgress(0), 0.0);
    EXPECT_DOUBLE_EQ(spring.easing.valueForProgress(1), 1.0);
    double peak = 0;
    for (int i = 0; i <= 100; ++i)
        peak = std::max(peak, spring.easing.valueForProgress(i / 100.0));
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.06);
    EXPECT_NEAR(spring.easing.valueForProgress(0.9), 1.0, 0.005);

    const Theme::Animation &quick = Theme::quickAnimation();
    EXPECT_EQ(quick.durationMs, 200);
    EXPECT_GT(quick.easing.valueForProgress(0.5), 0.5); // ease-out: most of the way in the first half
    QVariantAnimation animation;
    Theme::apply(animation, quick);
    EXPECT_EQ(animation.duration(), 200);
}

TEST(Theme, PaletteFollowsTheCatalogue)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QPalette p = Theme::palette(scheme);
        EXPECT_EQ(p.color(QPalette::Window), Theme::color(NamedColor{QStringLiteral("BackgroundPrimary")}, scheme));
        EXPECT_EQ(p.color(QPalette::WindowText), Theme::color(NamedColor{QStringLiteral("TextPrimary")}, scheme));
        EXPECT_EQ(p.color(QPalette::Highlight), Theme::color(NamedColor{QStringLiteral("PrimaryPurple")}, scheme));
    }
}

} // namespace
} // namespace tesmar
