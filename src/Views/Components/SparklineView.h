#pragma once

#include <vector>

#include "Views/Components/SparklineBase.h"

namespace tesmar {

// The straight-segment mini chart: an optional gradient under the line (the colour at 30 % at the
// top to 5 % at the bottom), the line with round caps and joins, and a 6 px dot on the last value.
// Fewer than two values draw nothing. The points lie within the widget inset by half the dot, so
// the line and dot are never cut at the edges.
class SparklineView : public SparklineBase {
    Q_OBJECT

public:
    explicit SparklineView(std::vector<double> data = {}, NamedColor color = NamedColor{QStringLiteral("PrimaryPurple")},
        bool showGradient = true, double lineWidth = 2, QWidget *parent = nullptr);

    bool showsGradient() const { return showGradient_; }

    // The rectangle the points are laid out in.
    QRectF plotRect() const;

    static constexpr double dotDiameter = 6;

    QSize sizeHint() const override { return {120, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool showGradient_;
};

} // namespace tesmar
