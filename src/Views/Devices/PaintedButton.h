#pragma once

#include <QAbstractButton>

namespace tesmar {

// The base of the Devices tab's buttons that draw themselves (cards, chips, quick actions, the
// header's Scan button): a pointing cursor, repaint on hover, keyboard focus by Tab with a visible
// ring, and Return or Enter activating it like Space.
class PaintedButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PaintedButton(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // A 2 px ring just inside `bounds`, while the button has focus: the accent colour, or `color`
    // where the accent would not show (on the hero gradient).
    void paintFocusRing(QPainter &painter, const QRectF &bounds, double radius, const QColor &color = QColor()) const;
    // Hover changes; the base repaints.
    virtual void hoverChanged(bool hovering);
};

} // namespace tesmar
