#pragma once

#include "Views/Components/StyledButton.h"

namespace tesmar {

// The main button: white headline text on the hero gradient, radius 16. `styleEnabled` false (or
// a disabled widget) shows flat grey; the look alone never blocks the button's action.
class PrimaryButton : public StyledButton {
    Q_OBJECT

public:
    explicit PrimaryButton(const QString &text = {}, QWidget *parent = nullptr);

    void setStyleEnabled(bool enabled);
    bool isStyleEnabled() const { return styleEnabled_; }

protected:
    ButtonAppearance currentAppearance() const override;

private:
    bool styleEnabled_ = true;
};

} // namespace tesmar
