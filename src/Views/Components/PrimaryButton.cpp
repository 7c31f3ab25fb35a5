#include "Views/Components/PrimaryButton.h"

namespace tesmar {

PrimaryButton::PrimaryButton(const QString &text, QWidget *parent) : StyledButton(text, parent) {}

void PrimaryButton::setStyleEnabled(bool enabled)
{
    styleEnabled_ = enabled;
    update();
}

ButtonAppearance PrimaryButton::currentAppearance() const
{
    return ButtonAppearance::primary(styleEnabled_ && isEnabled());
}

} // namespace tesmar
