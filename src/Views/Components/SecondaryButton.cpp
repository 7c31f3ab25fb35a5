#include "Views/Components/SecondaryButton.h"

#include "Views/Components/Theme.h"

namespace tesmar {

SecondaryButton::SecondaryButton(const QString &text, QWidget *parent) : StyledButton(text, parent) {}

ButtonAppearance SecondaryButton::currentAppearance() const
{
    ButtonAppearance a = ButtonAppearance::secondary(Theme::colorScheme());
    if (!isEnabled()) {
        a.text.opacity *= 0.5;
        a.border.opacity *= 0.5;
    }
    return a;
}

} // namespace tesmar
