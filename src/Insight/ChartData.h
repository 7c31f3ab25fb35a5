#pragma once

#include <vector>

#include <QString>
#include <QUuid>

#include "Utilities/Date.h"

namespace tesmar {

// A chart attached to a report section: a title, a kind and its points in sample order.
struct ChartData {
    enum class ChartType { line, bar, area };

    struct Point {
        Date date;
        double value = 0;
        bool operator==(const Point &) const = default;
    };

    QUuid id;
    QString title;
    ChartType type = ChartType::line;
    std::vector<Point> dataPoints;

    bool operator==(const ChartData &) const = default;
};

} // namespace tesmar
