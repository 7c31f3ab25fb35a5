#pragma once

#include "Views/Components/ColorGradient.h"
#include "Views/Components/RoundedContainer.h"

namespace tesmar {

// A container filled with a gradient (top-left to bottom-right), with no padding of its own; the
// card shadow in light mode when `shadowEnabled`. The dashboard's status card uses it.
class GradientCard : public RoundedContainer {
    Q_OBJECT

public:
    explicit GradientCard(ColorGradient gradient, double cornerRadius = 24, bool shadowEnabled = true,
        QWidget *parent = nullptr);

    const ColorGradient &gradient() const { return gradient_; }
    void setGradient(ColorGradient gradient);

protected:
    ContainerAppearance appearanceFor(ColorScheme scheme) const override;

private:
    ColorGradient gradient_;
    double cornerRadius_;
    bool shadowEnabled_;
};

} // namespace tesmar
