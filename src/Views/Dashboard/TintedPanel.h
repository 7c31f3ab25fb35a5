#pragma once

#include "Views/Components/FilledPanel.h"

class QVBoxLayout;

namespace tesmar {

// A flat rounded rectangle in one catalogue colour, the same in light and dark mode, behind the
// widgets of its layout: translucent panels over a gradient, the sidebar's badge, status dots.
class TintedPanel : public FilledPanel {
    Q_OBJECT

public:
    TintedPanel(NamedColor fill, double cornerRadius, int padding = 0, QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return layout_; }

private:
    QVBoxLayout *layout_;
};

} // namespace tesmar
