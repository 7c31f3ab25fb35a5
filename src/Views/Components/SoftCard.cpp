#include "Views/Components/SoftCard.h"

#include "Views/Components/ThemeColors.h"

namespace tesmar {

SoftCard::SoftCard(int padding, std::optional<NamedColor> background, QWidget *parent)
    : RoundedContainer(padding, parent), background_(background.value_or(ThemeColors::primaryPurple(0.05)))
{
    refreshAppearance();
}

ContainerAppearance SoftCard::appearanceFor(ColorScheme scheme) const
{
    return ContainerAppearance::softCard(scheme, background_);
}

} // namespace tesmar
