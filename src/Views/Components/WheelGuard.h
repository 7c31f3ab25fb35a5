#pragma once

#include <QObject>

class QWheelEvent;
class QWidget;

namespace tesmar {

// Keeps the mouse wheel from changing a value by the way: over a slider, a spin box or a choice
// box the wheel scrolls the page around it instead, as it does everywhere else on the page. Those
// controls change by the keyboard (with the focus), a click or a drag only; the wheel no longer
// gives them the focus either.
class WheelGuard : public QObject {
    Q_OBJECT

public:
    // Guards every slider, spin box and choice box that `page` holds now.
    static void protect(QWidget *page);
    // Guards one control.
    static void protectControl(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WheelGuard(QObject *parent);
    // Hands the wheel to the nearest scroll area whose page holds `control` (then the next one out,
    // while each is at its end). True when a page scrolled.
    static bool forwardToPage(QWidget *control, const QWheelEvent &event);
    static WheelGuard *guardFor(QWidget *control);
};

} // namespace tesmar
