#pragma once

#include <vector>

#include <QFont>
#include <QWidget>

#include "Utilities/NamedColor.h"
#include "Views/Components/ColorGradient.h"

namespace tesmar {

// A ring that fills clockwise from the top: a full track circle, an arc over `fraction` of the
// outline stroked with a gradient and round caps, and lines of text stacked in its centre.
// The stroke lies inside the widget's square. The centre text always stays inside the ring: a
// line too wide for the hole ("100.0%" in a small ring) is drawn in a smaller size of its font.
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int diameter_;
    double lineWidth_;
    NamedColor track_;
    ColorGradient gradient_;
    double fraction_ = 0;
    std::vector<Line> lines_;
    int spacing_ = 2;
};

} // namespace tesmar
