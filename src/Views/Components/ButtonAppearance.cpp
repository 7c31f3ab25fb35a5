#include "Views/Components/ButtonAppearance.h"

#include "Views/Components/ThemeColors.h"

namespace tesmar {

ButtonAppearance ButtonAppearance::primary(bool isEnabled)
{
    ButtonAppearance a;
    a.text = ThemeColors::white();
    if (isEnabled) {
        a.fill = ThemeColors::clear();
        a.gradient = ColorGradient{{ThemeColors::gradientHeroStart(), ThemeColors::gradientHeroMid(),
            ThemeColors::gradientHeroEnd()}};
    } else {
        a.fill = ThemeColors::systemGray();
    }
    return a;
}

ButtonAppearance ButtonAppearance::secondary(ColorScheme scheme)
{
    ButtonAppearance a;
    a.text = ThemeColors::primaryPurple();
    a.fill = ThemeColors::primaryPurple(scheme == ColorScheme::dark ? 0.2 : 0.1);
    a.borderWidth = 1;
    a.border = ThemeColors::primaryPurple(0.3);
    return a;
}

} // namespace tesmar
