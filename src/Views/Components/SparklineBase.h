#pragma once

#include <vector>

#include <QWidget>

#include "Utilities/NamedColor.h"

class QPainter;
class QPainterPath;

namespace tesmar {

// What the mini charts have in common: the values, the colour (following the light/dark
// appearance), a line width held to 0.5…20 px, and the drawing of a fading area and a round-capped
// line. The subclasses decide the shape of the line and the mark on the last value.
class SparklineBase : public QWidget {
    Q_OBJECT

public:
    void setData(std::vector<double> data);
    void setColor(NamedColor color);
    const std::vector<double> &data() const { return data_; }
    const NamedColor &color() const { return color_; }
    double lineWidth() const { return lineWidth_; }

protected:
    // A line width that is not a finite number is `defaultLineWidth`.
    SparklineBase(std::vector<double> data, NamedColor color, double lineWidth, double defaultLineWidth,
        QWidget *parent);

    // The colour with its opacity scaled by `opacity`.
    static QColor faded(const QColor &color, double opacity);
    // Fills `area` with `color` from `topOpacity` at the top of `plot` to `bottomOpacity` at its bottom.
    static void fillArea(QPainter &painter, const QPainterPath &area, const QRectF &plot, const QColor &color,
        double topOpacity, double bottomOpacity);
    // Strokes `line` in `color` at the line width, with round caps and joins.
    void strokeLine(QPainter &painter, const QPainterPath &line, const QColor &color) const;

private:
    std::vector<double> data_;
    NamedColor color_;
    double lineWidth_;
};

} // namespace tesmar
