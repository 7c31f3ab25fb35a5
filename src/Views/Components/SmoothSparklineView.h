#pragma once

#include <vector>

#include "Views/Components/SparklineBase.h"

namespace tesmar {

// The curved mini chart: a gradient area (the colour at 25 % at the top to 2 % at the bottom), the
// smooth line with round caps and joins, and an 8 px dot with a soft glow on the last value.
// Fewer than two values draw nothing.
class SmoothSparklineView : public SparklineBase {
    Q_OBJECT

public:
    explicit SmoothSparklineView(std::vector<double> data = {},
        NamedColor color = NamedColor{QStringLiteral("PrimaryPurple")}, double lineWidth = 2.5, QWidget *parent = nullptr);

    QRectF plotRect() const;

    static constexpr double dotDiameter = 8;
    static constexpr double glowRadius = 4;

    QSize sizeHint() const override { return {200, 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tesmar
