#pragma once

#include <optional>

#include <QWidget>

#include "Views/WiFi/WiFiAnalyzerPresenter.h"

namespace tesmar {

// One band of the congestion graph: a column per channel, 80 px high, sharing the width equally;
// each column a bar standing on the channel's number. Bars keep within the row: the presenter
// scales a set that would be too tall. Hovering a column names its channel and count.
class ChannelRowView : public QWidget {
    Q_OBJECT

public:
    explicit ChannelRowView(QWidget *parent = nullptr);

    void render(const ChannelBandRowModel &model);
    const ChannelBandRowModel &model() const { return model_; }

    // The bar of column `index` in the widget's coordinates (for tests: bars stay inside the row).
    QRectF barRect(int index) const;
    QRectF labelRect(int index) const;

    static constexpr int rowHeight = 80;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF columnRect(int index) const;
    double labelHeight() const;
    std::optional<int> columnAt(const QPointF &point) const;

    ChannelBandRowModel model_;
};

} // namespace tesmar
