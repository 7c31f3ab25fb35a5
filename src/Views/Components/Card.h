#pragma once

#include "Views/Components/RoundedContainer.h"

namespace tesmar {

// The standard rounded content container: the card colour, radius 24, a subtle border in dark
// mode and a soft shadow in light mode. Screens pass a padding of 24, compact cards 16.
class Card : public RoundedContainer {
    Q_OBJECT

public:
    explicit Card(int padding = 24, QWidget *parent = nullptr);

protected:
    ContainerAppearance appearanceFor(ColorScheme scheme) const override;
};

} // namespace tesmar
