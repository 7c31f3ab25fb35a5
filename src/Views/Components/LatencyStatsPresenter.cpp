#include "Views/Components/LatencyStatsPresenter.h"

#include <array>
#include <cmath>

#include <QCoreApplication>

#include "Utilities/NumberFormatters.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

struct BucketBounds {
    const char *label;
    double lower;
    double upper; // exclusive; the last bucket has none
};

constexpr std::array<BucketBounds, 5> bucketTable{{
    {"0-20", 0, 20},
    {"20-50", 20, 50},
    {"50-100", 50, 100},
    {"100-200", 100, 200},
    {"200+", 200, 10000},
}};

// The open-ended last bucket is capped at 300 ms for its midpoint: 10, 35, 75, 150, 250.
constexpr double midpointCap = 300;

QString tr(const char *text)
{
    return QCoreApplication::translate("LatencyStatsView", text);
}

QString milliseconds(double value)
{
    return NumberFormatters::fixed(value, 1) + QStringLiteral(" ms");
}

} // namespace

LatencyStatsPresenter::LatencyStatsPresenter(DatabaseService::LatencyStats stats, std::vector<NetworkMetric> recentMetrics)
    : stats_(stats), recentMetrics_(std::move(recentMetrics))
{
}

QString LatencyStatsPresenter::sampleCountText() const
{
    return QString::number(stats_.sampleCount) + QStringLiteral(" samples");
}

std::vector<LatencyStatsPresenter::StatBox> LatencyStatsPresenter::statBoxes() const
{
    return {
        {tr("Average"), stats_.averageFormatted(), ThemeColors::primaryPurple()},
        {tr("Minimum"), stats_.minimumFormatted(), ThemeColors::statusGood()},
        {tr("Maximum"), stats_.maximumFormatted(), ThemeColors::statusBad()},
        {tr("Median"), stats_.medianFormatted(), ThemeColors::accentOrange()},
        {tr("95th %ile"), stats_.p95Formatted(), ThemeColors::statusWarning()},
        {tr("Std Dev"), milliseconds(stats_.standardDeviation), ThemeColors::textSecondary()},
    };
}

std::vector<LatencyStatsPresenter::LatencyBucket> LatencyStatsPresenter::calculateBuckets(
    const std::vector<NetworkMetric> &metrics)
{
    std::array<qint64, bucketTable.size()> counts{};
    bool anyLatency = false;
    for (const NetworkMetric &metric : metrics) {
        if (!metric.internetLatencyMs)
            continue;
        anyLatency = true;
        const double v = *metric.internetLatencyMs;
        if (!std::isfinite(v) || v < bucketTable.front().lower)
            continue;
        std::size_t index = bucketTable.size() - 1; // from the last lower bound up
        for (std::size_t i = 0; i + 1 < bucketTable.size(); ++i) {
            if (v < bucketTable[i].upper) {
                index = i;
                break;
            }
        }
        ++counts[index];
    }
    if (!anyLatency)
        return {};
    std::vector<LatencyBucket> buckets;
    buckets.reserve(bucketTable.size());
    for (std::size_t i = 0; i < bucketTable.size(); ++i) {
        const BucketBounds &b = bucketTable[i];
        buckets.push_back({QString::fromLatin1(b.label), counts[i], (b.lower + std::min(b.upper, midpointCap)) / 2});
    }
    return buckets;
}

NamedColor LatencyStatsPresenter::bucketColor(double midpoint)
{
    if (midpoint >= 0 && midpoint < 30)
        return ThemeColors::statusGood();
    if (midpoint >= 30 && midpoint < 75)
        return ThemeColors::statusGood(0.7);
    if (midpoint >= 75 && midpoint < 150)
        return ThemeColors::statusWarning();
    return ThemeColors::statusBad();
}

} // namespace tesmar
