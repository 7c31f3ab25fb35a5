#pragma once

#include <QChartView>

#include "Views/WiFi/WiFiAnalyzerPresenter.h"

class QAreaSeries;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace tesmar {

// The signal of the last minute: a purple line over a shaded area, on a fixed -100 to -20 dBm
// scale with the time below (Qt Charts). Without samples the axes stand empty.
class SignalHistoryChartView : public QChartView {
    Q_OBJECT

public:
    explicit SignalHistoryChartView(QWidget *parent = nullptr);

    void render(const SignalHistoryModel &model);
    int plottedPointCount() const;
    std::pair<double, double> yRange() const;

private:
    void applyTheme();

    QLineSeries *line_;
    QLineSeries *upper_;
    QLineSeries *lower_;
    QAreaSeries *area_;
    QDateTimeAxis *axisX_;
    QValueAxis *axisY_;
};

} // namespace tesmar
