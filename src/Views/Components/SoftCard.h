#pragma once

#include <optional>

#include "Utilities/NamedColor.h"
#include "Views/Components/RoundedContainer.h"

namespace tesmar {

// The flat tinted container (radius 16, no border or shadow): tinted with `background` (primary
// purple at 5 % when none is given) in light mode, the secondary background in dark mode.
class SoftCard : public RoundedContainer {
    Q_OBJECT

public:
    explicit SoftCard(int padding = 16, std::optional<NamedColor> background = std::nullopt, QWidget *parent = nullptr);
    explicit SoftCard(QWidget *parent) : SoftCard(16, std::nullopt, parent) {}

    const NamedColor &backgroundColor() const { return background_; }

protected:
    ContainerAppearance appearanceFor(ColorScheme scheme) const override;

private:
    NamedColor background_;
};

} // namespace tesmar
