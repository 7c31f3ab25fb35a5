#pragma once

#include "Views/Components/StyledButton.h"

namespace tesmar {

// The tinted outline button: purple headline text on a light purple tint with a thin purple
// border, radius 16.
class SecondaryButton : public StyledButton {
    Q_OBJECT

public:
    explicit SecondaryButton(const QString &text = {}, QWidget *parent = nullptr);

protected:
    ButtonAppearance currentAppearance() const override;
};

} // namespace tesmar
