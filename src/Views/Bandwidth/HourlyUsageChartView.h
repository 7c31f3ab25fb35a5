#pragma once

#include <QChartView>

#include "Views/Bandwidth/BandwidthMonitorPresenter.h"

class QBarCategoryAxis;
class QBarSet;
class QStackedBarSeries;
class QValueAxis;

namespace tesmar {

// The bytes moved in each hour as stacked bars, download below upload, in millions of bytes
// (Qt Charts). One category per hourly bucket. The hours are written under their bars by the view
// itself, every one when there is room, else every second or third (the latest always), so a full
// day of hours never turns into cut-off labels; a day, when the label has one, goes on a second line.
class HourlyUsageChartView : public QChartView {
    Q_OBJECT

public:
    explicit HourlyUsageChartView(QWidget *parent = nullptr);

    void render(const HourlyChartModel &model);
    QStringList categories() const;
    int barCount() const;
    // Which categories carry a written label at the current width.
    std::vector<int> labelledCategories() const;

protected:
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    struct Label {
        QString hour; // "14:00"
        QString day;  // "Jun 9", or empty
    };
    int labelStep() const;

    void applyTheme();

    QStackedBarSeries *series_;
    QBarSet *download_;
    QBarSet *upload_;
    QBarCategoryAxis *axisX_;
    QValueAxis *axisY_;
    HourlyChartModel model_;
    std::vector<Label> labels_;
};

} // namespace tesmar
