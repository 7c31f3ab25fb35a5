#pragma once

#include <vector>

#include <QFont>
#include <QWidget>

#include "Utilities/NamedColor.h"
#include "Views/Components/ColorGradient.h"

namespace tesmar {

// A ring that fills clockwise from the top: a full track circle, an arc over `fraction` of the
// outline stroked with a gradient and round caps, and lines of text stacked in its centre.
// The stroke lies inside the widget's square.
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
