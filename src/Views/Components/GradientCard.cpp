#include "Views/Components/GradientCard.h"

namespace tesmar {

GradientCard::GradientCard(ColorGradient gradient, double cornerRadius, bool shadowEnabled, QWidget *parent)
    : RoundedContainer(0, parent), gradient_(std::move(gradient)), cornerRadius_(cornerRadius), shadowEnabled_(shadowEnabled)
{
    refreshAppearance();
}

void GradientCard::setGradient(ColorGradient gradient)
{
    if (gradient == gradient_)
        return;
    gradient_ = std::move(gradient);
    update();
}

ContainerAppearance GradientCard::appearanceFor(ColorScheme scheme) const
{
    return ContainerAppearance::gradientCard(scheme, gradient_, cornerRadius_, shadowEnabled_);
}

} // namespace tesmar
