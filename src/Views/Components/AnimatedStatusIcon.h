#pragma once

#include <QWidget>

#include "State/AppState.h"
#include "Views/Components/StatusIconAppearance.h"

class QVariantAnimation;

namespace tesmar {

// The round status emblem: a gradient disc with a white glyph and a soft shadow in the status
// colour; while the connection is good a ring pulses out of it, while offline the glyph rocks.
//
// `size` is the disc's diameter. The widget is larger by `overhang()` on every side, the room the
// pulse ring and the shadow draw into; callers that align the disc with other content subtract it
// from their margins.
class AnimatedStatusIcon : public QWidget {
    Q_OBJECT

public:
    AnimatedStatusIcon(AppState::NetworkStatus status, int size, bool showPulse = true, QWidget *parent = nullptr);

    // A new status resets both animations at once (no ring, glyph upright) and starts the ones the
    // new status wants.
    void setStatus(AppState::NetworkStatus status);
    AppState::NetworkStatus status() const { return status_; }
    int discSize() const { return size_; }
    bool showsPulse() const { return showPulse_; }
    int overhang() const { return overhang_; }

    StatusIconAppearance appearance() const { return StatusIconAppearance::forStatus(status_, showPulse_); }
    bool isPulsing() const;
    bool isWobbling() const;
    // The current animation values: pulse progress 0…1, glyph rotation in degrees.
    double pulseProgress() const { return pulse_; }
    double rotation() const { return rotation_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void resetAnimations();
    void startAnimations();

    AppState::NetworkStatus status_;
    int size_;
    bool showPulse_;
    int overhang_;
    double pulse_ = 0;
    double rotation_ = 0;
    QVariantAnimation *pulseAnimation_;
    QVariantAnimation *wobbleAnimation_;
};

} // namespace tesmar
