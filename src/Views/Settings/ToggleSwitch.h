#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace tesmar {

// A switch-style toggle: a pill that is primary purple when on and grey when off, with a white
// knob that slides across with the quick animation. Space or a click flips it; `toggled` and
// `clicked` come as from any checkable button.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    // Sets the state without animation and without signals (a view showing its model).
    void showChecked(bool checked);

    // Where the knob is: 0 at the off end, 1 at the on end.
    double knobPosition() const { return knob_; }

    QSize sizeHint() const override { return {40, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    bool hitButton(const QPoint &pos) const override;

private:
    void animateTo(double target);

    double knob_ = 0;
    QVariantAnimation *animation_;
};

} // namespace tesmar
