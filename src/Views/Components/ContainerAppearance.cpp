#include "Views/Components/ContainerAppearance.h"

#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

ContainerAppearance::Shadow cardShadow()
{
    return {ThemeColors::cardShadow(), 16, QPointF(0, 6)};
}

} // namespace

ContainerAppearance ContainerAppearance::card(ColorScheme scheme)
{
    ContainerAppearance a;
    a.fill = ThemeColors::backgroundCard();
    a.cornerRadius = 24;
    a.border = ThemeColors::borderSubtle();
    if (scheme == ColorScheme::dark) {
        a.borderWidth = 1;
    } else {
        a.shadow = cardShadow();
    }
    return a;
}

ContainerAppearance ContainerAppearance::softCard(ColorScheme scheme, const std::optional<NamedColor> &background)
{
    ContainerAppearance a;
    a.cornerRadius = 16;
    if (scheme == ColorScheme::dark)
        a.fill = ThemeColors::backgroundSecondary();
    else
        a.fill = background.value_or(ThemeColors::primaryPurple(0.05));
    return a;
}

ContainerAppearance ContainerAppearance::plainCard()
{
    ContainerAppearance a;
    a.fill = ThemeColors::backgroundCard();
    a.cornerRadius = 24;
    return a;
}

ContainerAppearance ContainerAppearance::gradientCard(
    ColorScheme scheme, const ColorGradient &gradient, double cornerRadius, bool shadowEnabled)
{
    ContainerAppearance a;
    a.fill = ThemeColors::clear();
    a.gradient = gradient;
    a.cornerRadius = cornerRadius;
    if (shadowEnabled && scheme == ColorScheme::light)
        a.shadow = cardShadow();
    return a;
}

} // namespace tesmar
