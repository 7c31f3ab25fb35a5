#pragma once

#include "Views/Components/RoundedContainer.h"

namespace tesmar {

// A flat card: the card colour, radius 24, padding 24, no border and no shadow. The statistics
// views (quality score, latency, uptime) draw their own card this way.
class PlainCard : public RoundedContainer {
    Q_OBJECT

public:
    explicit PlainCard(int padding = 24, QWidget *parent = nullptr);

protected:
    ContainerAppearance appearanceFor(ColorScheme scheme) const override;
};

} // namespace tesmar
