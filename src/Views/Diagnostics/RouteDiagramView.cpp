#include "Views/Diagnostics/RouteDiagramView.h"

#include <QPainter>

#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

constexpr int verticalPadding = 16;
constexpr int lineGap = 4;

QFont numberFont() { return Theme::font(10, QFont::Bold); }
QFont latencyFont() { return Theme::font(9); }

} // namespace

RouteDiagramView::RouteDiagramView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("routeDiagram"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(sizeHint());
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void RouteDiagramView::render(const std::vector<RouteNodeModel> &nodes)
{
    if (nodes == nodes_)
        return;
    const bool resized = nodes.size() != nodes_.size();
    nodes_ = nodes;
    if (resized) {
        updateGeometry();
        resize(sizeHint());
    }
    update();
}

QSize RouteDiagramView::sizeHint() const
{
    int width = 0;
    for (const RouteNodeModel &node : nodes_)
        width += nodeWidth + (node.connectorAfter ? spacing + connectorWidth + spacing : 0);
    const int height = verticalPadding * 2 + dotSize + lineGap + QFontMetrics(numberFont()).height() + lineGap
        + QFontMetrics(latencyFont()).height();
    return {width, height};
}

void RouteDiagramView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics numberMetrics(numberFont());
    const QFontMetrics latencyMetrics(latencyFont());
    const double dotTop = verticalPadding;
    const double numberTop = dotTop + dotSize + lineGap;
    const double latencyTop = numberTop + numberMetrics.height() + lineGap;
    double x = 0;
    for (const RouteNodeModel &node : nodes_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(node.fill));
        painter.drawEllipse(QRectF(x + (nodeWidth - dotSize) / 2.0, dotTop, dotSize, dotSize));
        painter.setFont(numberFont());
        painter.setPen(Theme::textSecondary());
        painter.drawText(QRectF(x, numberTop, nodeWidth, numberMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, node.number);
        if (node.latency) {
            painter.setFont(latencyFont());
            painter.setPen(Theme::color(node.latencyColor));
            painter.drawText(QRectF(x, latencyTop, nodeWidth, latencyMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                *node.latency);
        }
        x += nodeWidth;
        if (node.connectorAfter) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::color(ThemeColors::primaryPurple(0.3)));
            painter.drawRect(QRectF(x + spacing, dotTop + dotSize / 2.0 - 1, connectorWidth, 2));
            x += spacing + connectorWidth + spacing;
        }
    }
}

} // namespace tesmar
