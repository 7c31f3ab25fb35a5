#pragma once

#include <QPixmap>
#include <QWidget>

#include "State/AppState.h"
#include "Views/Components/StatusIconAppearance.h"

namespace tesmar {

class FrameTicker;

// The round status emblem: a gradient disc with a white glyph and a soft shadow in the status
// colour; while the connection is good a ring pulses out of it, while offline the glyph rocks.
//
// `size` is the disc's diameter. The widget is larger by `overhang()` on every side, the room the
// pulse ring and the shadow draw into; callers that align the disc with other content subtract it
// from their margins.
//
// The animations draw about 30 frames a second, only while the icon can be seen (FrameTicker), and
// each frame repaints just the part that moves: the ring's square, or the glyph's.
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
    // Frames are being drawn now: an animation runs and the icon can be seen (its window is shown,
    // not minimised, and exposed).
    bool drawsFrames() const;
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
    void advance();
    // The square the ring covers at pulse progress `progress`, and the glyph's square.
    QRect ringBounds(double progress) const;
    QRect glyphBounds() const;
    // The shadow and the disc, which stand still: drawn once per status, appearance and scale.
    const QPixmap &still(qreal devicePixelRatio);
    void paintStill(QPainter &painter, const StatusIconAppearance &a) const;

    AppState::NetworkStatus status_;
    int size_;
    bool showPulse_;
    int overhang_;
    double pulse_ = 0;
    double rotation_ = 0;
    FrameTicker *frames_;
    QPixmap still_;
};

} // namespace tesmar
