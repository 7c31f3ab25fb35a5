#pragma once

#include <QAbstractButton>

#include "Utilities/NamedColor.h"

class QHBoxLayout;

namespace tesmar {

// A flat button whose face is a row of child widgets (a symbol, a dot, a label) on a rounded
// background in a catalogue colour. A soft purple tint shows hover and press on top of it, the focus
// ring keyboard focus; Return activates it as Space does. The sidebar's tabs, the chart's metric
// toggles and the small text links are made of it.
class RowButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit RowButton(QMargins padding = QMargins(8, 6, 8, 6), double cornerRadius = 12, QWidget *parent = nullptr);

    QHBoxLayout *row() const { return row_; }
    // Adds a widget to the face; it passes clicks through to the button.
    template <typename W> W *add(W *widget)
    {
        prepare(widget);
        return widget;
    }
    void addStretch();

    void setBackground(NamedColor color);
    const NamedColor &background() const { return background_; }
    // Whether hovering tints the face (default on).
    void setHoverTint(bool enabled) { hoverTint_ = enabled; }
    // The focus ring's colour (the focus colour by default; white on a coloured surface).
    void setFocusRingColor(NamedColor color) { focusRing_ = std::move(color); }
    // How strongly hover and press tint the face: primary purple at these opacities (default 0.06
    // and 0.14).
    void setTintOpacities(double hover, double pressed)
    {
        hoverOpacity_ = hover;
        pressedOpacity_ = pressed;
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void prepare(QWidget *widget);

    QHBoxLayout *row_;
    NamedColor background_;
    double cornerRadius_;
    bool hoverTint_ = true;
    double hoverOpacity_ = 0.06;
    double pressedOpacity_ = 0.14;
    NamedColor focusRing_;
};

} // namespace tesmar
