#pragma once

#include <vector>

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "Utilities/NamedColor.h"
#include "Views/Components/ColorGradient.h"

namespace tesmar {

// A ring that fills clockwise from the top: a full track circle, an arc over `fraction` of the
// outline stroked with a gradient and round caps, and lines of text stacked in its centre. A new
// fraction (a frame of a sweep) draws from images kept: the track, the whole ring in its gradient.
// The stroke lies inside the widget's square. The centre text always stays inside the ring: a
// line too wide for the hole ("100.0%" in a small ring) is drawn in a smaller size of its font.
//
// A sweep sets a new fraction at the display's rate: the ring is drawn again at most about 30
// times a second (the last change is drawn once that time is over), and not for a fraction whose
// arc ends less than half a pixel from the end drawn, a move too small to be seen: the slow end of
// a sweep, most frames of a sweep by a point or two, are not drawn.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    struct Line {
        QString text;
        QFont font;
        NamedColor color;
        bool operator==(const Line &) const = default;
    };

    ProgressRing(int diameter, double lineWidth, NamedColor track, QWidget *parent = nullptr);

    void setFraction(double fraction); // clamped to 0…1
    void setGradient(ColorGradient gradient);
    void setCentreLines(std::vector<Line> lines, int spacing = 2);

    // Where each centre line is drawn: the font it is drawn in (its own, or a smaller size when it
    // would not fit), the box its ink fills and the start of its base line, in the widget's
    // coordinates.
    struct PlacedLine {
        QFont font;
        QRectF ink;
        QPointF origin;
    };
    std::vector<PlacedLine> placedCentreLines() const;
    // The radius of the hole inside the stroke, and the gap kept between text and stroke.
    double innerRadius() const { return diameter_ / 2.0 - lineWidth_; }
    static constexpr double textClearance = 4;

    double fraction() const { return fraction_; }
    const ColorGradient &gradient() const { return gradient_; }
    const std::vector<Line> &centreLines() const { return lines_; }

    QSize sizeHint() const override { return {diameter_, diameter_}; }

    // The ring without its text as it is drawn now (the track, and the arc over it), at a scale.
    QImage ringImage(qreal devicePixelRatio) const { return composed(devicePixelRatio); }

    // The shortest time between two frames of a sweep, and how far (in device pixels along the
    // middle of the stroke) the arc's end must move to be drawn again.
    static constexpr int frameIntervalMs = 33;
    static constexpr double leastVisibleMove = 0.5;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Asks for a frame: now, or once the frame interval since the last one is over.
    void requestFrame();
    // Whether the arc at `fraction` differs visibly from the one drawn last.
    bool showsDifferently(double fraction) const;
    // The track and the arc, made again only when the fraction, colours or scale changed. The
    // arc is cut from the whole ring stroked once with its gradient, its two round ends drawn on:
    // a frame of a sweep strokes no long curve (a fill that large is shared out among threads,
    // whose waking costs more than the drawing) and fills no image the size of the ring anew.
    const QImage &composed(qreal devicePixelRatio) const;
    // The whole ring stroked with `brush` (round caps, as the arc), at `devicePixelRatio`.
    QImage strokedCircle(const QBrush &brush, qreal devicePixelRatio) const;

    int diameter_;
    double lineWidth_;
    NamedColor track_;
    ColorGradient gradient_;
    double fraction_ = 0;
    std::vector<Line> lines_;
    int spacing_ = 2;
    struct Kept {
        QImage image;
        QColor track;
        std::vector<QColor> arc; // the gradient's colours
        double fraction = -1;
        qreal devicePixelRatio = 0;
    };
    // What the last paint drew, and when.
    double drawnFraction_ = -1;
    QElapsedTimer sinceFrame_;
    QTimer nextFrame_;
    mutable Kept trackImage_;
    mutable Kept wholeArc_;
    mutable Kept frame_;
};

} // namespace tesmar
