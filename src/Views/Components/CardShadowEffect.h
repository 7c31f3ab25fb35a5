#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPointF>

namespace tesmar {

// The soft drop shadow of a rounded card, drawn from a blurred image of the card's outline that is
// made once per size and kept; the card and its children then paint straight onto the window as
// they would without a shadow, each repainting only what changed. (A generic drop shadow renders
// the whole card with every child into an image and blurs it again whenever any child repaints:
// a label that changes or a ring that pulses would redraw the card and its shadow every frame.)
//
// The shadow is the card's rounded rectangle in `color`, moved by `offset` and blurred over about
// `blurRadius` pixels; it draws into the parent around the card. The effect's parent is the card.
// (When the card is rendered into an image instead of its window, by QWidget::render() or grab(),
// it is drawn as an image: painted straight, it would land displaced.)
class CardShadowEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit CardShadowEffect(QObject *parent = nullptr);

    void setShadow(const QColor &color, double blurRadius, QPointF offset, double cornerRadius);
    QColor color() const { return color_; }
    double blurRadius() const { return blurRadius_; }
    QPointF offset() const { return offset_; }

    QRectF boundingRectFor(const QRectF &rect) const override;

    // Paints the shadow of a card of `size` (logical pixels) at `devicePixelRatio`, the corner of
    // its blurred outline (`margin()` beyond the card, before the offset) at `at`; only what
    // meets `needed` (device pixels; empty: all of it). At a whole scale it is drawn in pieces
    // that every card with the same shadow shares (the blurred corners, the edges drawn out), so
    // that a card of a new size, as cards are at the first layouts and whenever their text
    // changes their height, costs nothing to make.
    void paintShadow(QPainter &painter, const QPointF &at, QSize size, qreal devicePixelRatio, const QRect &needed = {}) const;
    // The outline of a card of `size` blurred whole, as the shadow's pixels are defined.
    QImage blurredOutline(QSizeF size, qreal devicePixelRatio) const;
    // The shadow of the smallest card the pieces are cut from, made once for every card with the
    // same shadow and scale.
    QImage pattern(qreal devicePixelRatio) const { return pieces(devicePixelRatio).pattern; }
    int margin() const;

protected:
    void draw(QPainter *painter) override;

private:
    bool hiddenByTheCard(QPainter *painter, const QRectF &source) const;
    // Painting the card's window (not rendering the card into an image of its own).
    bool drawsOntoItsWindow(QPainter *painter) const;
    // How far from the image's edge (device pixels) the corners shape the shadow.
    int cornerZone(qreal devicePixelRatio) const;
    struct Pieces {
        int zone = 0;
        QImage pattern;                   // its four corners are the shadow's
        QImage top, bottom, left, right;  // the lines across each edge, drawn out along it
        QImage middle;                    // the inside, all one colour
    };
    static constexpr int stripLength = 256;
    const Pieces &pieces(qreal devicePixelRatio) const;
    bool drawnInPieces(QSize size, qreal devicePixelRatio) const;

    QColor color_;
    double blurRadius_ = 0;
    QPointF offset_;
    double cornerRadius_ = 0;
    mutable QImage image_; // drawn whole: a small card or a fractional scale
    mutable QSize imageSize_;
    mutable qreal imageRatio_ = 0;
};

} // namespace tesmar
