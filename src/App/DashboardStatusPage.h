#pragma once

#include <vector>

#include <QWidget>

#include "Models/NetworkMetric.h"
#include "Views/Components/MetricTrend.h"

namespace tesmar {

class AnimatedStatusIcon;
class AppState;
class MetricCardView;
class PrimaryButton;
class StatusBadge;
class ThemedLabel;

// The dashboard window's body until the full dashboard takes its place: the status, the live
// figures of the last hour with their mini charts, and the newest events.
class DashboardStatusPage : public QWidget {
    Q_OBJECT
public:
    explicit DashboardStatusPage(AppState &state, QWidget *parent = nullptr);

    // The values of one figure over the newest `count` samples that have it, oldest first.
    static std::vector<double> series(const std::vector<NetworkMetric> &metrics,
        std::optional<double> (*value)(const NetworkMetric &), std::size_t count);
    // Up when the newer half of the series averages over 10 % more than the older half, down when
    // under 10 % less, else neutral (also for fewer than 4 values).
    static MetricTrend trend(const std::vector<double> &values);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRender();
    void render();
    void renderEvents();

    AppState &state_;
    AnimatedStatusIcon *icon_ = nullptr;
    ThemedLabel *status_ = nullptr;
    ThemedLabel *subtitle_ = nullptr;
    ThemedLabel *speedSummary_ = nullptr;
    StatusBadge *badge_ = nullptr;
    PrimaryButton *speedTest_ = nullptr;
    std::vector<MetricCardView *> cards_;
    QWidget *events_ = nullptr;
    bool queued_ = false;
};

} // namespace tesmar
