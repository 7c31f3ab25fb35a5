#pragma once

#include <vector>

#include <QWidget>

#include "Views/Diagnostics/TracerouteTabPresenter.h"

namespace tesmar {

// The route as a row of nodes: for each hop a dot (green when it answered, red when it did not or
// reported the target unreachable), its number and its latency in whole milliseconds, joined by
// short purple connectors. As wide as the route needs; the screen scrolls it sideways.
class RouteDiagramView : public QWidget {
    Q_OBJECT

public:
    explicit RouteDiagramView(QWidget *parent = nullptr);

    void render(const std::vector<RouteNodeModel> &nodes);
    const std::vector<RouteNodeModel> &nodes() const { return nodes_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int nodeWidth = 40;
    static constexpr int connectorWidth = 20;
    static constexpr int spacing = 4;
    static constexpr int dotSize = 12;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<RouteNodeModel> nodes_;
};

} // namespace tesmar
