#pragma once

#include "Views/Components/Card.h"
#include "Views/Components/MetricCardModel.h"

namespace tesmar {

class IconTile;
class SparklineView;
class SymbolView;
class ThemedLabel;

// The dashboard's metric tile: a compact card with the metric's icon tile, title and trend arrow,
// the large value with its unit, and, when there are values, a mini chart in the accent colour.
class MetricCardView : public Card {
    Q_OBJECT

public:
    using Trend = MetricTrend;

    explicit MetricCardView(MetricCardModel model, QWidget *parent = nullptr);
    MetricCardView(const QString &title, const QString &value, const QString &unit, const QString &icon,
        NamedColor color, Trend trend = Trend::neutral, std::vector<double> sparklineData = {}, QWidget *parent = nullptr);

    void setModel(MetricCardModel model);
    const MetricCardModel &model() const { return model_; }

    // For tests of the wiring.
    bool showsTrendArrow() const;
    bool showsSparkline() const;
    QString valueText() const;
    QString unitText() const;

private:
    void apply();

    MetricCardModel model_;
    IconTile *iconTile_;
    ThemedLabel *title_;
    SymbolView *trendArrow_;
    ThemedLabel *value_;
    ThemedLabel *unit_;
    SparklineView *sparkline_;
};

} // namespace tesmar
