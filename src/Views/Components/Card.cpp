#include "Views/Components/Card.h"

namespace tesmar {

Card::Card(int padding, QWidget *parent) : RoundedContainer(padding, parent)
{
    refreshAppearance();
}

ContainerAppearance Card::appearanceFor(ColorScheme scheme) const
{
    return ContainerAppearance::card(scheme);
}

} // namespace tesmar
