#include "Views/Components/PlainCard.h"

namespace tesmar {

PlainCard::PlainCard(int padding, QWidget *parent) : RoundedContainer(padding, parent)
{
    refreshAppearance();
}

ContainerAppearance PlainCard::appearanceFor(ColorScheme) const
{
    return ContainerAppearance::plainCard();
}

} // namespace tesmar
