#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPixmap>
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

    // The shadow image for a card of `size` (logical pixels) at `devicePixelRatio`: the blurred
    // outline with `margin()` of room on every side, before the offset. Made again only when one
    // of them or the shadow changes, and then (at a whole scale) put together from one blurred
    // pattern that every card with the same shadow shares: its corners, and its edges drawn out.
    QPixmap shadowImage(QSize size, qreal devicePixelRatio) const;
    // The outline of a card of `size` blurred whole, as the shadow's pixels are defined.
    QImage blurredOutline(QSizeF size, qreal devicePixelRatio) const;
    int margin() const;

protected:
    void draw(QPainter *painter) override;

private:
    bool hiddenByTheCard(QPainter *painter, const QRectF &source) const;
    // How far from the image's edge (device pixels) the corners shape the shadow.
    int cornerZone(qreal devicePixelRatio) const;
    // The shadow of the smallest card with a straight line between its corner zones.
    QImage pattern(qreal devicePixelRatio) const;
    // Painting the card's window (not rendering the card into an image of its own).
    bool drawsOntoItsWindow(QPainter *painter) const;

    QColor color_;
    double blurRadius_ = 0;
    QPointF offset_;
    double cornerRadius_ = 0;
    mutable QPixmap image_;
    mutable QSize imageSize_;
    mutable qreal imageRatio_ = 0;
};

} // namespace tesmar
