#pragma once

#include <map>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "State/AppState.h"
#include "Views/Components/ContainerAppearance.h"
#include "Views/Components/StatusIconAppearance.h"

namespace tesmar {

class FrameTicker;
class RoundedContainer;

// The round status emblem: a gradient disc with a white glyph and a soft shadow in the status
// colour; while the connection is good a ring pulses out of it, while offline the glyph rocks.
//
// `size` is the disc's diameter. The widget is larger by `overhang()` on every side, the room the
// pulse ring and the shadow draw into; callers that align the disc with other content subtract it
// from their margins.
//
// The animations run only while the icon can be seen (FrameTicker). A frame is drawn only once
// what moves has moved visibly (the ring: StatusIconPulse; half a degree of the glyph), at most
// about 30 a second, and repaints just that part: a few bands over the ring's old and new place (the disc
// inside it stands still), or the glyph's square. While the fading ring is too faint to change a
// pixel, nothing is drawn until the next pulse.
//
// On a card (setBackdrop) whose plain fill lies under the whole ring, the icon paints that fill
// beneath the ring itself and is opaque there (its mask): a frame then repaints the icon alone,
// not the card, the page and the window under it.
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

    // The container the icon sits on (an ancestor); nullptr: none, the icon is translucent.
    void setBackdrop(RoundedContainer *container);
    // Whether the icon paints its backdrop's fill itself now (its circle lies on the fill).
    bool paintsBackdrop() const { return paintsBackdrop_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resetAnimations();
    void startAnimations();
    // Draws what moved; the milliseconds until the next frame is worth drawing.
    int advance();
    // Which frames of the pulse ring are worth drawing, for the ring's size and colour.
    StatusIconPulse pulseFrames() const;
    // What the ring covers at pulse progress `from` and `to` and between, and the glyph's square.
    QRegion ringRegion(double from, double to) const;
    QRect glyphBounds() const;
    // The images of one look (what a status shows; excellent and good look alike).
    struct Look {
        StatusIconAppearance appearance;
        QPixmap still;
        QPixmap ring;
    };
    // The images of the current look, kept with those of the looks shown before it.
    Look &look();
    // The shadow and the disc, which stand still: drawn once per look, scheme and scale.
    const QPixmap &still(qreal devicePixelRatio);
    // The pulse ring at its largest, drawn once per look, scheme and scale; each frame draws it
    // smaller and fainter (one image drawn instead of a curve filled at every frame).
    const QPixmap &ringImage(qreal devicePixelRatio);
    void paintStill(QPainter &painter, const StatusIconAppearance &a) const;
    void paintGlyph(QPainter &painter, const StatusIconAppearance &a, double rotation) const;
    // The backdrop's fill under the icon, drawn once per fill, place and scale: each frame copies
    // it rather than filling the card's gradient again.
    const QPixmap &backdropImage(const RoundedContainer &backdrop, qreal devicePixelRatio);
    // The ring at the current pulse progress, scaled and faded.
    void paintRing(QPainter &painter, const QPixmap &ring) const;
    // Over a backdrop: the whole frame at the current pulse progress (fill, ring, disc), made once
    // for each step of the pulse and kept while the images it is made of stay the same; nullptr
    // when the progress lies between the steps.
    const QPixmap *composedFrame(const QPixmap &backdrop, const QPixmap &ring, const QPixmap &still, qreal devicePixelRatio);
    // The circle the ring, the disc and its shadow draw within.
    QRegion drawnCircle() const;
    // Opaque over the backdrop's fill when the circle lies on it; translucent otherwise.
    void placeOnBackdrop();
    RoundedContainer *backdrop() const;

    AppState::NetworkStatus status_;
    int size_;
    bool showPulse_;
    int overhang_;
    double pulse_ = 0;
    double rotation_ = 0;
    FrameTicker *frames_;
    // A status that changes and comes back (a check slower than the last, then a quick one)
    // finds the images of its look, its card's fill and the frames of its pulse as they were.
    static constexpr std::size_t keptLooks = 3;
    std::vector<Look> looks_;
    // The container (a QWidget pointer: it is compared in events sent while it is being destroyed).
    QPointer<QWidget> backdrop_;
    bool paintsBackdrop_ = false;
    struct BackdropKey {
        ContainerAppearance appearance;
        ColorScheme scheme = ColorScheme::light;
        QSize size;
        QPoint at;
        qreal devicePixelRatio = 0;
        bool operator==(const BackdropKey &) const = default;
    };
    std::vector<std::pair<BackdropKey, QPixmap>> backdrops_;
    struct ComposedKey {
        qint64 backdrop = 0;
        qint64 ring = 0;
        qint64 still = 0;
        bool operator==(const ComposedKey &) const = default;
    };
    ComposedKey composedKey_;
    std::map<long, QPixmap> composed_;
};

} // namespace tesmar
