#include <gtest/gtest.h>

#include "Views/Components/InlineMetricView.h"
#include "Views/Components/MetricCardModel.h"
#include "Views/Components/MetricCardView.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {
namespace {

TEST(MetricTrend, RisingIsBadFallingIsGood)
{
    struct Case {
        MetricTrend trend;
        NamedColor color;
        std::optional<QString> arrow;
    };
    const Case cases[] = {
        {MetricTrend::up, ThemeColors::statusBad(0.8), QStringLiteral("arrow.up.right")},
        {MetricTrend::down, ThemeColors::statusGood(0.8), QStringLiteral("arrow.down.right")},
        {MetricTrend::neutral, ThemeColors::textSecondary(), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(color(c.trend), c.color);
        EXPECT_EQ(arrowSymbol(c.trend), c.arrow);
    }
}

TEST(MetricCardView, ShowsArrowAndChartOnlyWhenThereIsSomethingToShow)
{
    MetricCardView card(QStringLiteral("Latency"), QStringLiteral("24"), QStringLiteral("ms"), QStringLiteral("clock"),
        ThemeColors::primaryPurple(), MetricTrend::up, {1, 2, 3});
    EXPECT_TRUE(card.showsTrendArrow());
    EXPECT_TRUE(card.showsSparkline());
    EXPECT_EQ(card.valueText(), QStringLiteral("24"));
    EXPECT_EQ(card.unitText(), QStringLiteral("ms"));
    EXPECT_EQ(card.padding(), 16);

    MetricCardModel model = card.model();
    model.trend = MetricTrend::neutral;
    model.sparklineData.clear();
    model.value = QStringLiteral("<i>31</i>");
    card.setModel(model);
    EXPECT_FALSE(card.showsTrendArrow());
    EXPECT_FALSE(card.showsSparkline());
    EXPECT_EQ(card.valueText(), QStringLiteral("<i>31</i>"));
    EXPECT_EQ(model.iconBackground(), ThemeColors::primaryPurple(0.12));
}

TEST(InlineMetricView, RowWithAndWithoutIcon)
{
    InlineMetricView row(QStringLiteral("Gateway"), QStringLiteral("192.168.1.1"), QStringLiteral("wifi.router"));
    EXPECT_EQ(row.icon(), QStringLiteral("wifi.router"));
    EXPECT_EQ(row.valueColor(), ThemeColors::textPrimary());
    row.setIcon(std::nullopt);
    EXPECT_EQ(row.icon(), std::nullopt);
    row.setValue(QStringLiteral("—"));
    row.setValueColor(ThemeColors::statusBad());
    EXPECT_EQ(row.value(), QStringLiteral("—"));
    EXPECT_EQ(row.valueColor(), ThemeColors::statusBad());
}

} // namespace
} // namespace tesmar
