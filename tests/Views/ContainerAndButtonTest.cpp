#include <gtest/gtest.h>

#include <QLabel>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "support/EventLoopWait.h"

#include "Views/Components/ButtonAppearance.h"
#include "Views/Components/Card.h"
#include "Views/Components/ContainerAppearance.h"
#include "Views/Components/GradientCard.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"

namespace tesmar {
namespace {

using Shadow = ContainerAppearance::Shadow;

TEST(ContainerAppearance, CardHasABorderInDarkModeAndAShadowInLightMode)
{
    const ContainerAppearance dark = ContainerAppearance::card(ColorScheme::dark);
    EXPECT_EQ(dark.fill, ThemeColors::backgroundCard());
    EXPECT_EQ(dark.cornerRadius, 24);
    EXPECT_EQ(dark.borderWidth, 1);
    EXPECT_EQ(dark.border, ThemeColors::borderSubtle());
    EXPECT_FALSE(dark.shadow.has_value());

    const ContainerAppearance light = ContainerAppearance::card(ColorScheme::light);
    EXPECT_EQ(light.borderWidth, 0);
    EXPECT_EQ(light.shadow, (Shadow{ThemeColors::cardShadow(), 16, QPointF(0, 6)}));
}

TEST(ContainerAppearance, SoftCardTintsInLightModeOnlyAndIsFlat)
{
    struct Case {
        ColorScheme scheme;
        std::optional<NamedColor> background;
        NamedColor expected;
    };
    const Case cases[] = {
        {ColorScheme::light, std::nullopt, ThemeColors::primaryPurple(0.05)},
        {ColorScheme::dark, std::nullopt, ThemeColors::backgroundSecondary()},
        {ColorScheme::light, ThemeColors::statusBad(0.1), ThemeColors::statusBad(0.1)},
        {ColorScheme::dark, ThemeColors::statusBad(0.1), ThemeColors::backgroundSecondary()},
    };
    for (const Case &c : cases) {
        const ContainerAppearance a = ContainerAppearance::softCard(c.scheme, c.background);
        EXPECT_EQ(a.fill, c.expected);
        EXPECT_EQ(a.cornerRadius, 16);
        EXPECT_EQ(a.borderWidth, 0);
        EXPECT_FALSE(a.shadow.has_value());
    }
}

TEST(ContainerAppearance, GradientCardShadowShowsInLightModeOnlyAndOnlyWhenEnabled)
{
    const ColorGradient hero = Theme::heroGradientStops();
    EXPECT_TRUE(ContainerAppearance::gradientCard(ColorScheme::light, hero).shadow.has_value());
    EXPECT_FALSE(ContainerAppearance::gradientCard(ColorScheme::dark, hero).shadow.has_value());
    EXPECT_FALSE(ContainerAppearance::gradientCard(ColorScheme::light, hero, 24, false).shadow.has_value());
    EXPECT_FALSE(ContainerAppearance::gradientCard(ColorScheme::dark, hero, 24, false).shadow.has_value());
    const ContainerAppearance a = ContainerAppearance::gradientCard(ColorScheme::light, hero, 12);
    EXPECT_EQ(a.gradient, hero);
    EXPECT_EQ(a.cornerRadius, 12);
}

TEST(ContainerWidgets, FollowTheAppearanceAndPadTheirContent)
{
    Theme::setColorSchemeOverride(ColorScheme::light);
    Card card(16);
    SoftCard soft;
    GradientCard gradient(Theme::heroGradientStops());
    EXPECT_EQ(card.contentLayout()->contentsMargins(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(soft.contentLayout()->contentsMargins(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(gradient.contentLayout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_NE(card.graphicsEffect(), nullptr); // the light-mode shadow
    Theme::setColorSchemeOverride(ColorScheme::dark);
    EXPECT_EQ(card.graphicsEffect(), nullptr);
    EXPECT_EQ(card.appearance().borderWidth, 1);
    EXPECT_EQ(gradient.graphicsEffect(), nullptr);
    Theme::setColorSchemeOverride(std::nullopt);
}

TEST(ButtonAppearance, PrimaryIsWhiteOnTheHeroGradientOrOnFlatGrey)
{
    const ButtonAppearance on = ButtonAppearance::primary(true);
    EXPECT_EQ(on.text, ThemeColors::white());
    EXPECT_EQ(on.gradient, Theme::heroGradientStops());
    EXPECT_EQ(on.cornerRadius, 16);
    EXPECT_EQ(on.horizontalPadding, 24);
    EXPECT_EQ(on.verticalPadding, 16);
    const ButtonAppearance off = ButtonAppearance::primary(false);
    EXPECT_EQ(off.text, ThemeColors::white());
    EXPECT_FALSE(off.gradient.has_value());
    EXPECT_EQ(off.fill, ThemeColors::systemGray());
    EXPECT_DOUBLE_EQ(ButtonAppearance::scale(true), 0.97);
    EXPECT_DOUBLE_EQ(ButtonAppearance::scale(false), 1.0);
}

TEST(ButtonAppearance, SecondaryTintIsStrongerInDarkMode)
{
    EXPECT_EQ(ButtonAppearance::secondary(ColorScheme::light).fill, ThemeColors::primaryPurple(0.1));
    EXPECT_EQ(ButtonAppearance::secondary(ColorScheme::dark).fill, ThemeColors::primaryPurple(0.2));
    const ButtonAppearance a = ButtonAppearance::secondary(ColorScheme::light);
    EXPECT_EQ(a.text, ThemeColors::primaryPurple());
    EXPECT_EQ(a.border, ThemeColors::primaryPurple(0.3));
    EXPECT_EQ(a.borderWidth, 1);
}

TEST(ButtonWidgets, GreyPrimaryStillActsAndPressingShrinksWithTheQuickAnimation)
{
    PrimaryButton button(QStringLiteral("Run Speed Test"));
    button.setStyleEnabled(false);
    button.show();
    EXPECT_FALSE(button.appearance().gradient.has_value());
    int clicked = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicked; });
    const QPointF centre = QRectF(button.rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, button.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &press);
    EXPECT_TRUE(button.isScaling());
    EXPECT_TRUE(test::waitUntil([&] { return !button.isScaling(); }, 2000));
    EXPECT_EQ(button.currentScale(), ButtonAppearance::pressedScale);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, button.mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &release);
    EXPECT_EQ(clicked, 1);
    EXPECT_TRUE(button.isScaling());
    EXPECT_TRUE(test::waitUntil([&] { return !button.isScaling(); }, 2000));
    EXPECT_EQ(button.currentScale(), 1.0);

    // A disabled widget shows the grey look too.
    PrimaryButton disabled(QStringLiteral("Go"));
    disabled.setEnabled(false);
    EXPECT_FALSE(disabled.appearance().gradient.has_value());

    // The focus ring is for keyboard users: not for focus given by a click or at start-up.
    QFocusEvent byMouse(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(&button, &byMouse);
    button.setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(button.showsFocusRing());
    button.clearFocus();
    button.setFocus(Qt::TabFocusReason);
    EXPECT_EQ(button.showsFocusRing(), button.hasFocus());

    SecondaryButton secondary(QStringLiteral("Export"));
    EXPECT_GE(secondary.sizeHint().height(), QFontMetrics(Theme::fontHeadline()).height() + 32);
}

TEST(ButtonWidgets, DisabledSecondaryFadesAndABusyOneMakesRoomForItsSpinner)
{
    SecondaryButton button(QStringLiteral("Scan"));
    const ButtonAppearance enabled = button.appearance();
    button.setEnabled(false);
    EXPECT_LT(button.appearance().text.opacity, enabled.text.opacity);
    EXPECT_LT(button.appearance().border.opacity, enabled.border.opacity);

    const int restingWidth = button.sizeHint().width();
    button.setBusy(true);
    EXPECT_TRUE(button.isBusy());
    EXPECT_GT(button.sizeHint().width(), restingWidth);
    button.grab(); // paints the spinner
    button.setBusy(false);
    EXPECT_EQ(button.sizeHint().width(), restingWidth);

    // With a symbol the spinner takes the symbol's place: no wider than the resting button.
    button.setSymbol(QStringLiteral("magnifyingglass"));
    const int withSymbol = button.sizeHint().width();
    button.setBusy(true);
    EXPECT_EQ(button.sizeHint().width(), withSymbol);
}

TEST(ThemedLabel, ShowsMarkupAsPlainTextAndTakesItsCatalogueColour)
{
    Theme::setColorSchemeOverride(ColorScheme::light);
    ThemedLabel label(QStringLiteral("<b>Cafe</b> & <img src=x>"), Theme::fontBody(), ThemeColors::statusBad());
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Theme::statusBad());
    Theme::setColorSchemeOverride(ColorScheme::dark);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Theme::statusBad());
    Theme::setColorSchemeOverride(std::nullopt);
}

} // namespace
} // namespace tesmar
