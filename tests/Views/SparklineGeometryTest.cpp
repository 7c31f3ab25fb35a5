#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Views/Components/SparklineGeometry.h"

namespace tesmar {
namespace {

const QRectF box(0, 0, 100, 30);

TEST(SparklineGeometry, FewerThanTwoValuesDrawNothing)
{
    EXPECT_TRUE(SparklineGeometry::points({}, box).empty());
    EXPECT_TRUE(SparklineGeometry::points({42}, box).empty());
    EXPECT_TRUE(SparklineGeometry::linePath({}).isEmpty());
    EXPECT_TRUE(SparklineGeometry::areaPath({}, box).isEmpty());
    EXPECT_TRUE(SparklineGeometry::smoothAreaPath({}, box).isEmpty());
}

TEST(SparklineGeometry, ScalesFirstAndLastToTheEdgesAndExtremesToTopAndBottom)
{
    const auto points = SparklineGeometry::points({10, 30, 20, 50, 40}, box);
    ASSERT_EQ(points.size(), 5u);
    const double expected[][2] = {{0, 30}, {25, 15}, {50, 22.5}, {75, 0}, {100, 7.5}};
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].x(), expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(points[i].y(), expected[i][1]) << i;
    }
    // The rectangle's origin is honoured.
    const auto shifted = SparklineGeometry::points({1, 2}, QRectF(3, 4, 10, 20));
    EXPECT_EQ(shifted.front(), QPointF(3, 24));
    EXPECT_EQ(shifted.back(), QPointF(13, 4));
}

TEST(SparklineGeometry, AFlatSeriesRunsAlongTheBottomEdge)
{
    const auto points = SparklineGeometry::points({7, 7, 7}, box);
    ASSERT_EQ(points.size(), 3u);
    for (const QPointF &p : points)
        EXPECT_DOUBLE_EQ(p.y(), 30);
    EXPECT_EQ(points.back(), QPointF(100, 30)); // the end dot sits bottom right
}

TEST(SparklineGeometry, ValuesThatAreNotNumbersAreLeftOutAndHugeRangesStayFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto points = SparklineGeometry::points({nan, 0, inf, 10, -inf}, box);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points.front(), QPointF(0, 30));
    EXPECT_EQ(points.back(), QPointF(100, 0));
    EXPECT_TRUE(SparklineGeometry::points({nan, 5, nan}, box).empty());

    const double big = std::numeric_limits<double>::max();
    const auto extreme = SparklineGeometry::points({-big, 0, big}, box);
    ASSERT_EQ(extreme.size(), 3u);
    EXPECT_DOUBLE_EQ(extreme[0].y(), 30);
    EXPECT_DOUBLE_EQ(extreme[1].y(), 15);
    EXPECT_DOUBLE_EQ(extreme[2].y(), 0);
    // A rectangle that is not a number gives finite points too.
    for (const QPointF &p : SparklineGeometry::points({1, 2}, QRectF(0, 0, nan, inf)))
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
}

TEST(SparklineGeometry, StraightPathsRunThroughThePointsAndCloseAlongTheBottom)
{
    const auto points = SparklineGeometry::points({0, 10}, box);
    const QPainterPath line = SparklineGeometry::linePath(points);
    ASSERT_EQ(line.elementCount(), 2);
    EXPECT_EQ(QPointF(line.elementAt(0)), QPointF(0, 30));
    EXPECT_EQ(QPointF(line.elementAt(1)), QPointF(100, 0));
    const QPainterPath area = SparklineGeometry::areaPath(points, box);
    EXPECT_EQ(QPointF(area.elementAt(0)), box.bottomLeft());
    EXPECT_EQ(area.boundingRect(), box);
}

TEST(SparklineGeometry, SmoothCurvesLeaveAndEnterEveryPointHorizontallyWithoutOvershoot)
{
    const auto points = SparklineGeometry::points({5, 0, 10, 3}, box);
    const QPainterPath curve = SparklineGeometry::smoothLinePath(points);
    // moveTo, then for each segment: cubicTo + two control data elements.
    ASSERT_EQ(curve.elementCount(), 1 + 3 * 3);
    for (int s = 0; s < 3; ++s) {
        const QPointF q = points[s], p = points[s + 1];
        const QPointF c1 = curve.elementAt(1 + 3 * s), c2 = curve.elementAt(2 + 3 * s), end = curve.elementAt(3 + 3 * s);
        EXPECT_DOUBLE_EQ(c1.x(), (q.x() + p.x()) / 2);
        EXPECT_DOUBLE_EQ(c2.x(), (q.x() + p.x()) / 2);
        EXPECT_DOUBLE_EQ(c1.y(), q.y());
        EXPECT_DOUBLE_EQ(c2.y(), p.y());
        EXPECT_EQ(end, p);
    }
    const QRectF bounds = curve.boundingRect();
    EXPECT_GE(bounds.top(), 0 - 1e-9);
    EXPECT_LE(bounds.bottom(), 30 + 1e-9);
    const QPainterPath area = SparklineGeometry::smoothAreaPath(points, box);
    EXPECT_EQ(QPointF(area.elementAt(0)), box.bottomLeft());
    EXPECT_EQ(QPointF(area.elementAt(1)), points.front());
}

} // namespace
} // namespace tesmar
