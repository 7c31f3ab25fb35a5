#pragma once

#include <QWidget>

#include "Utilities/NamedColor.h"

class QVBoxLayout;

namespace tesmar {

// A flat rounded rectangle in one catalogue colour, the same in light and dark mode, behind the
// widgets of its layout: translucent panels over a gradient, the sidebar's badge, status dots.
class TintedPanel : public QWidget {
    Q_OBJECT

public:
    TintedPanel(NamedColor fill, double cornerRadius, int padding = 0, QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return layout_; }
    void setFill(NamedColor fill);
    const NamedColor &fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *layout_;
    NamedColor fill_;
    double cornerRadius_;
};

} // namespace tesmar
